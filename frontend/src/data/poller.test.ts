import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { createPoller, type PollerOptions } from './poller';

// A load per call, answered by the test in any order.
function loads() {
  const pending: Array<{ resolve: (value: number) => void; reject: (error: unknown) => void }> = [];
  let next = 0;
  const load = vi.fn(
    () =>
      new Promise<number>((resolve, reject) => {
        next += 1;
        pending.push({ resolve, reject });
      }),
  );
  return {
    load,
    answer: (index: number, value = index) => pending[index]!.resolve(value),
    fail: (index: number) => pending[index]!.reject(new Error('no reply')),
    get count() {
      return next;
    },
  };
}

let visibility: DocumentVisibilityState = 'visible';
function setVisibility(value: DocumentVisibilityState) {
  visibility = value;
  document.dispatchEvent(new Event('visibilitychange'));
}

beforeEach(() => {
  vi.useFakeTimers();
  visibility = 'visible';
  Object.defineProperty(document, 'visibilityState', { configurable: true, get: () => visibility });
});

afterEach(() => {
  vi.useRealTimers();
});

function poller<T>(options: Partial<PollerOptions<T>> & Pick<PollerOptions<T>, 'load'>) {
  const applied: T[] = [];
  const errors: unknown[] = [];
  const p = createPoller<T>({
    apply: (value) => applied.push(value),
    onError: (error) => errors.push(error),
    ...options,
  });
  return { p, applied, errors };
}

describe('poller', () => {
  it('never stacks a tick on a request in flight, and goes on after a failure', async () => {
    const l = loads();
    const { p, applied, errors } = poller({ load: l.load, every: 1_000 });
    p.start();
    expect(l.count).toBe(1);
    await vi.advanceTimersByTimeAsync(3_500);
    expect(l.count).toBe(1); // three ticks while the first request hangs

    l.fail(0);
    await vi.advanceTimersByTimeAsync(500);
    expect(errors).toHaveLength(1);
    expect(l.count).toBe(2); // the next tick after the failure
    l.answer(1, 42);
    await vi.advanceTimersByTimeAsync(0);
    expect(applied).toEqual([42]);
    p.stop();
  });

  it('queues one refresh behind the request in flight, however often it is asked for', async () => {
    const l = loads();
    const { p, applied } = poller({ load: l.load });
    p.start();
    p.refresh();
    p.refresh();
    p.refresh();
    expect(l.count).toBe(1);
    l.answer(0, 1);
    await vi.advanceTimersByTimeAsync(0);
    expect(l.count).toBe(2);
    l.answer(1, 2);
    await vi.advanceTimersByTimeAsync(0);
    expect(l.count).toBe(2);
    expect(applied).toEqual([1, 2]);
    p.stop();
  });

  it('drops a late reply of a load that a restart superseded', async () => {
    const l = loads();
    const { p, applied } = poller({ load: l.load });
    p.start();
    p.restart();
    expect(l.count).toBe(2);
    l.answer(1, 200);
    await vi.advanceTimersByTimeAsync(0);
    l.answer(0, 100);
    await vi.advanceTimersByTimeAsync(0);
    expect(applied).toEqual([200]);
    p.stop();
  });

  it('pauses while the page is hidden and loads at once when it is shown', async () => {
    const l = loads();
    const { p } = poller({ load: l.load, every: 1_000 });
    p.start();
    l.answer(0);
    await vi.advanceTimersByTimeAsync(0);

    setVisibility('hidden');
    p.nudge();
    p.refresh();
    await vi.advanceTimersByTimeAsync(60_000);
    expect(l.count).toBe(1);

    setVisibility('visible');
    expect(l.count).toBe(2);
    l.answer(1);
    await vi.advanceTimersByTimeAsync(1_000);
    expect(l.count).toBe(3); // and the timer runs again
    p.stop();
  });

  it('starts hidden without loading, then loads when shown', async () => {
    const l = loads();
    visibility = 'hidden';
    const { p } = poller({ load: l.load });
    p.start();
    expect(l.count).toBe(0);
    setVisibility('visible');
    expect(l.count).toBe(1);
    p.stop();
  });

  it('drops the reply of a request in flight when stopped, and stops its timers', async () => {
    const l = loads();
    const { p, applied, errors } = poller({ load: l.load, every: 1_000 });
    p.start();
    p.stop();
    l.answer(0, 7);
    await vi.advanceTimersByTimeAsync(10_000);
    expect(applied).toEqual([]);
    expect(errors).toEqual([]);
    expect(l.count).toBe(1);
  });
});

describe('event-triggered loads', () => {
  it('turn a burst into at most one load a second, with one after the last event', async () => {
    const l = loads();
    const { p, applied } = poller({ load: l.load });
    p.start();
    l.answer(0);
    await vi.advanceTimersByTimeAsync(0);

    // 1,000 events over 5 seconds.
    for (let i = 0; i < 1_000; i++) {
      p.nudge();
      await vi.advanceTimersByTimeAsync(5);
      for (let k = 1; k < l.count; k++) l.answer(k);
    }
    await vi.advanceTimersByTimeAsync(2_000);
    for (let k = 1; k < l.count; k++) l.answer(k);
    await vi.advanceTimersByTimeAsync(2_000);

    const eventLoads = l.count - 1;
    expect(eventLoads).toBeGreaterThanOrEqual(5);
    expect(eventLoads).toBeLessThanOrEqual(7);
    expect(applied.length).toBe(l.count);
    p.stop();
  });

  it('load again after a slow load when an event came while it ran', async () => {
    const l = loads();
    const { p } = poller({ load: l.load, eventGap: 0 });
    p.start();
    p.nudge(); // arrives while the first load is in flight
    await vi.advanceTimersByTimeAsync(10_000);
    expect(l.count).toBe(1);
    l.answer(0);
    await vi.advanceTimersByTimeAsync(0);
    expect(l.count).toBe(2);
    p.stop();
  });

  it('wait for the debounce, so a burst within it is one load', async () => {
    const l = loads();
    const { p } = poller({ load: l.load, debounce: 400 });
    p.start();
    l.answer(0);
    await vi.advanceTimersByTimeAsync(0);
    p.nudge();
    await vi.advanceTimersByTimeAsync(200);
    p.nudge();
    await vi.advanceTimersByTimeAsync(199);
    expect(l.count).toBe(1);
    await vi.advanceTimersByTimeAsync(1);
    expect(l.count).toBe(2);
    p.stop();
  });
});
