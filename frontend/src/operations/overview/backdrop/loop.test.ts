import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { createFrameLoop, type FrameClock } from './loop';

let visibility: DocumentVisibilityState = 'visible';
function setVisibility(value: DocumentVisibilityState) {
  visibility = value;
  document.dispatchEvent(new Event('visibilitychange'));
}

// Animation frames at 60 Hz, run by hand.
function displayClock() {
  let now = 0;
  let next = 1;
  const waiting = new Map<number, (now: number) => void>();
  const clock: FrameClock = {
    request: (callback) => {
      waiting.set(next, callback);
      return next++;
    },
    cancel: (handle) => void waiting.delete(handle),
  };
  const advance = (frames: number) => {
    for (let i = 0; i < frames; i++) {
      now += 1000 / 60;
      const due = [...waiting.values()];
      waiting.clear();
      for (const callback of due) callback(now);
    }
  };
  return { clock, advance, scheduled: () => waiting.size };
}

beforeEach(() => {
  visibility = 'visible';
  Object.defineProperty(document, 'visibilityState', { configurable: true, get: () => visibility });
});
afterEach(() => setVisibility('visible'));

describe('the backdrop frame loop', () => {
  it('draws every other 60 Hz frame, nothing while hidden, and resumes when shown', () => {
    const display = displayClock();
    const draw = vi.fn();
    const loop = createFrameLoop(draw, 33, display.clock);
    loop.start();
    display.advance(60);
    expect(draw).toHaveBeenCalledTimes(30);

    setVisibility('hidden');
    expect(display.scheduled()).toBe(0);
    display.advance(60);
    expect(draw).toHaveBeenCalledTimes(30);

    setVisibility('visible');
    display.advance(2);
    expect(draw).toHaveBeenCalledTimes(31);

    loop.stop();
    expect(display.scheduled()).toBe(0);
    setVisibility('hidden');
    setVisibility('visible');
    expect(display.scheduled()).toBe(0);
  });
});
