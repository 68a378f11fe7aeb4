import { writable } from 'svelte/store';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { recoverWhileFailing } from './recover';

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

describe('recovering from a failed load', () => {
  it('tries again after 1, 2 and then every 4 s while loads fail, and stops once one succeeds', () => {
    const status = writable({ failure: null as unknown, loading: false });
    const retry = vi.fn(() => status.set({ failure: null, loading: true }));
    const stop = recoverWhileFailing(status, retry);
    const fail = () => status.set({ failure: { kind: 'refused' }, loading: false });

    fail();
    vi.advanceTimersByTime(999);
    expect(retry).not.toHaveBeenCalled();
    vi.advanceTimersByTime(1);
    expect(retry).toHaveBeenCalledTimes(1);
    fail();
    vi.advanceTimersByTime(2_000);
    expect(retry).toHaveBeenCalledTimes(2);
    fail();
    vi.advanceTimersByTime(4_000);
    fail();
    vi.advanceTimersByTime(4_000);
    expect(retry).toHaveBeenCalledTimes(4);

    // A success starts the count again; the next failure is retried after a second.
    status.set({ failure: null, loading: false });
    fail();
    vi.advanceTimersByTime(1_000);
    expect(retry).toHaveBeenCalledTimes(5);
    stop();
    fail();
    vi.advanceTimersByTime(10_000);
    expect(retry).toHaveBeenCalledTimes(5);
  });
});
