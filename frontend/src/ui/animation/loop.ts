import { composedInSoftware } from '../../data/bridge';
import { pageVisible } from '../../data/visibility';

export interface DrawingLoop {
  // Draws once more at the next frame, also while reduced motion holds the loop still.
  redraw(): void;
  stop(): void;
}

export interface DrawingLoopOptions {
  // At most one drawing per this many milliseconds: a slow drift needs far fewer frames than the
  // display offers, and every frame costs a full composite of the window. A function is asked
  // before each wait (a drawing can hurry while it follows the pointer and rest otherwise).
  interval: number | (() => number);
  // Draws the frame at `now` (performance.now()).
  draw: (now: number) => void;
  // Draws once and then only on redraw(): for the system's reduced-motion setting.
  still?: boolean;
}

export function prefersReducedMotion(): boolean {
  return (
    typeof window !== 'undefined' &&
    (window.matchMedia?.('(prefers-reduced-motion: reduce)').matches ?? false)
  );
}

// Motion at rest holds still under the system's reduced-motion setting, and where every frame
// costs a full-window pass on the CPU: a drift of a few pixels a second is not worth a core there.
export function stillAtRest(): boolean {
  return prefersReducedMotion() || composedInSoftware();
}

// The wait before asking for an animation frame leaves this much of the interval to the frames, so
// a drawing is not a frame late; and a frame this much early still counts (a 33 ms interval draws
// every other frame of a 60 Hz display).
const FRAME_ALLOWANCE_MS = 20;
const EARLY_MS = 4;

// A drawing that animates: each frame waits out the interval, then draws inside an animation frame.
// Nothing runs while the page is hidden (the window closed to the tray, minimised, a background tab).
export function startDrawingLoop({ interval, draw, still = false }: DrawingLoopOptions): DrawingLoop {
  let timer: ReturnType<typeof setTimeout> | undefined;
  let frame: number | undefined;
  let visible = true;
  let stopped = false;
  let pending = false;
  let drawnAt = Number.NEGATIVE_INFINITY;
  const wait = () => (typeof interval === 'function' ? interval() : interval);

  const cancel = () => {
    clearTimeout(timer);
    if (frame !== undefined) cancelAnimationFrame(frame);
    timer = frame = undefined;
  };
  const requestFrame = () => {
    if (frame !== undefined || stopped || !visible) return;
    frame = requestAnimationFrame((now) => {
      frame = undefined;
      if (!pending && now - drawnAt < wait() - EARLY_MS) {
        requestFrame();
        return;
      }
      pending = false;
      drawnAt = now;
      draw(now);
      // A redraw asked for during a wait plans the next wait anew, from this drawing.
      clearTimeout(timer);
      timer = undefined;
      schedule();
    });
  };
  const schedule = () => {
    if (still || stopped || !visible || timer !== undefined) return;
    const delay = wait() - FRAME_ALLOWANCE_MS;
    // Short intervals count display frames instead.
    if (delay <= FRAME_ALLOWANCE_MS) return requestFrame();
    timer = setTimeout(() => {
      timer = undefined;
      requestFrame();
    }, delay);
  };

  const unwatch = pageVisible.subscribe((shown) => {
    visible = shown;
    cancel();
    // Coming back shows a fresh frame at once; a still drawing only when it missed one.
    if (shown && (!still || pending)) requestFrame();
  });
  pending = true;
  requestFrame();

  return {
    redraw() {
      pending = true;
      requestFrame();
    },
    stop() {
      stopped = true;
      cancel();
      unwatch();
    },
  };
}
