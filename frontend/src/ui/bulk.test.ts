import { beforeEach, describe, expect, it, vi } from 'vitest';

const sonner = vi.hoisted(() => ({ toast: { success: vi.fn(), error: vi.fn() } }));
vi.mock('svelte-sonner', () => sonner);

import { createRowActions, reportBulk, runBulk } from './rows';

beforeEach(() => vi.clearAllMocks());

describe('a bulk action', () => {
  it('sends one request per row, at most four at a time, skips busy rows and says it in one toast', async () => {
    const rows = createRowActions();
    let inFlight = 0;
    let most = 0;
    const hold = rows.run('busy', () => new Promise<boolean>(() => {}));
    void hold;
    const ids = ['a', 'b', 'c', 'd', 'e', 'f', 'busy'];
    const outcome = await runBulk(rows, ids, async (id) => {
      inFlight += 1;
      most = Math.max(most, inFlight);
      await new Promise((resolve) => setTimeout(resolve, 1));
      inFlight -= 1;
      return id === 'c'
        ? { ok: false, failure: { kind: 'refused', status: 409, reason: 'signal is resolved' } }
        : { ok: true, value: null };
    });
    expect(most).toBeLessThanOrEqual(4);
    expect(outcome.done).toEqual(['a', 'b', 'd', 'e', 'f']);
    expect(outcome.failed.map((entry) => entry.id)).toEqual(['c']);
    expect(outcome.skipped).toEqual(['busy']);
    // The rows that went through wait for a reload; the failed one is free again.
    expect([rows.busy('a'), rows.busy('c')]).toEqual([true, false]);

    reportBulk(outcome, 'acknowledged');
    expect(sonner.toast.error).toHaveBeenCalledTimes(1);
    expect(sonner.toast.error).toHaveBeenCalledWith('5 acknowledged, 1 failed, 1 already under way', {
      description: 'Refused by the server (409): signal is resolved',
    });
    reportBulk({ done: ['a', 'b', 'c'], failed: [], skipped: [] }, 'acknowledged');
    expect(sonner.toast.success).toHaveBeenCalledWith('3 acknowledged');
  });
});
