import { pageVisible } from '../../../foundation/visibility';

// About 30 frames a second.
export const FRAME_MS = 33;

export interface FrameLoop {
  start(): void;
  stop(): void;
}

export interface FrameClock {
  request: (callback: (now: number) => void) => number;
  cancel: (handle: number) => void;
}

const animationFrames: FrameClock = {
  request: (callback) => requestAnimationFrame(callback),
  cancel: (handle) => cancelAnimationFrame(handle),
};

// Calls `draw` on animation frames, at most once per `frameMs`. Nothing is scheduled while the
// page is hidden; drawing resumes when it is shown.
export function createFrameLoop(
  draw: (now: number) => void,
  frameMs: number = FRAME_MS,
  clock: FrameClock = animationFrames,
): FrameLoop {
  let running = false;
  let visible = true;
  let handle: number | null = null;
  let last = Number.NEGATIVE_INFINITY;
  let stopWatching: (() => void) | null = null;

  // A frame that comes a little early still counts, so a 60 Hz display draws every other frame.
  const slack = Math.min(4, frameMs / 4);

  function frame(now: number): void {
    handle = null;
    if (!running || !visible) return;
    if (now - last >= frameMs - slack) {
      last = now;
      draw(now);
    }
    schedule();
  }

  function schedule(): void {
    if (handle === null && running && visible) handle = clock.request(frame);
  }

  function unschedule(): void {
    if (handle !== null) clock.cancel(handle);
    handle = null;
  }

  return {
    start() {
      if (running) return;
      running = true;
      stopWatching = pageVisible.subscribe((now) => {
        visible = now;
        if (visible) schedule();
        else unschedule();
      });
    },
    stop() {
      running = false;
      unschedule();
      stopWatching?.();
      stopWatching = null;
    },
  };
}
