import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { startDrawingLoop } from './loop';

let visibility: DocumentVisibilityState = 'visible';
function setVisibility(value: DocumentVisibilityState) {
  visibility = value;
  document.dispatchEvent(new Event('visibilitychange'));
}

beforeEach(() => {
  // Fake timers drive requestAnimationFrame too (one frame per 16 ms).
  vi.useFakeTimers({
    toFake: ['setTimeout', 'clearTimeout', 'requestAnimationFrame', 'cancelAnimationFrame', 'performance'],
  });
  visibility = 'visible';
  Object.defineProperty(document, 'visibilityState', { configurable: true, get: () => visibility });
});
afterEach(() => vi.useRealTimers());

describe('startDrawingLoop', () => {
  it('draws at once, then at most once per interval, and not at all while the page is hidden', () => {
    const draw = vi.fn();
    const loop = startDrawingLoop({ interval: 250, draw });
    vi.advanceTimersByTime(20);
    expect(draw).toHaveBeenCalledTimes(1);
    vi.advanceTimersByTime(1000);
    // One frame each 250 ms plus the wait for the animation frame.
    expect(draw.mock.calls.length).toBeGreaterThanOrEqual(4);
    expect(draw.mock.calls.length).toBeLessThanOrEqual(5);

    setVisibility('hidden');
    const before = draw.mock.calls.length;
    vi.advanceTimersByTime(5000);
    expect(draw).toHaveBeenCalledTimes(before);

    setVisibility('visible');
    vi.advanceTimersByTime(20);
    expect(draw).toHaveBeenCalledTimes(before + 1);

    loop.stop();
    vi.advanceTimersByTime(5000);
    expect(draw).toHaveBeenCalledTimes(before + 1);
  });

  it('holds a still drawing: one frame, then only when asked or when a missed redraw is due', () => {
    const draw = vi.fn();
    const loop = startDrawingLoop({ interval: 100, draw, still: true });
    vi.advanceTimersByTime(2000);
    expect(draw).toHaveBeenCalledTimes(1);

    loop.redraw();
    vi.advanceTimersByTime(20);
    expect(draw).toHaveBeenCalledTimes(2);

    setVisibility('hidden');
    loop.redraw();
    vi.advanceTimersByTime(2000);
    expect(draw).toHaveBeenCalledTimes(2);
    setVisibility('visible');
    vi.advanceTimersByTime(20);
    expect(draw).toHaveBeenCalledTimes(3);
    // Shown again without a missed redraw: nothing to draw.
    setVisibility('hidden');
    setVisibility('visible');
    vi.advanceTimersByTime(2000);
    expect(draw).toHaveBeenCalledTimes(3);
    loop.stop();
  });
});
