import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { Execution } from '../../data/records';

const api = vi.hoisted(() => ({
  fetchExecution: vi.fn(),
  decideApproval: vi.fn(),
  fetchBlastRadius: vi.fn(),
}));
const toast = vi.hoisted(() => ({ notifyFailure: vi.fn() }));
vi.mock('../../data/api', () => api);
vi.mock('../../ui/toast/toast', () => toast);

import type { PendingApproval } from '../../data/chat';
import { ApprovalTracker, completedText, elapsed, followFor, watchAttempts } from './tracker';

const approval: PendingApproval = {
  executionId: '0f8fad5b-d9cb-469f-a165-70867728950e',
  action: 'restart',
  target: 'service:nginx',
  destructive: false,
};
const record = (status: string, extra: Partial<Execution> = {}): Execution => ({
  id: approval.executionId,
  verb: 'restart',
  risk_class: 'gated',
  status,
  created_at: new Date(Date.now() - 5_000).toISOString(),
  ...extra,
});

let trackers: ApprovalTracker[] = [];
function track(from: PendingApproval = approval): ApprovalTracker {
  const tracker = new ApprovalTracker(from);
  trackers.push(tracker);
  tracker.begin();
  return tracker;
}

beforeEach(() => {
  vi.useFakeTimers();
  vi.clearAllMocks();
  api.fetchExecution.mockResolvedValue(record('pending_approval'));
  api.fetchBlastRadius.mockResolvedValue([]);
  api.decideApproval.mockResolvedValue({ ok: true, value: {} });
});
afterEach(() => {
  for (const tracker of trackers) tracker.destroy();
  trackers = [];
  vi.useRealTimers();
});

describe('the watcher', () => {
  it('notices a decision made elsewhere and follows the execution to its end', async () => {
    const tracker = track();
    await vi.advanceTimersByTimeAsync(0);
    expect(tracker.current.state).toBeNull();
    api.fetchExecution.mockResolvedValue(record('running'));
    await vi.advanceTimersByTimeAsync(3_000);
    expect(tracker.current.state).toBe('running');
    api.fetchExecution.mockResolvedValue(
      record('completed', { duration_ms: 3_400, result: { output: 'ok' } }),
    );
    await vi.advanceTimersByTimeAsync(2_500);
    expect(tracker.current.state).toBe('completed');
    expect(completedText(tracker.current.record, approval.target)).toBe('Completed in 3s on service:nginx.');
  });

  it.each([
    ['denied', 'denied'],
    ['revoked', 'denied'],
    ['cancelled', 'failed'],
    ['completed', 'completed'],
  ])('turns a card whose execution is %s into %s', async (status, state) => {
    api.fetchExecution.mockResolvedValue(record(status));
    const tracker = track();
    await vi.advanceTimersByTimeAsync(0);
    expect(tracker.current.state).toBe(state);
  });

  it('gives up after its last attempt and leaves the card usable', async () => {
    const tracker = track();
    api.fetchExecution.mockRejectedValueOnce(new TypeError('offline'));
    await vi.advanceTimersByTimeAsync(3_000 * (watchAttempts + 10));
    expect(api.fetchExecution).toHaveBeenCalledTimes(watchAttempts);
    expect(tracker.current.state).toBeNull();
    await tracker.decide('approve');
    expect(api.decideApproval).toHaveBeenCalledWith(approval.executionId, 'approve');
  });
});

describe('deciding', () => {
  it('approves, shows it running and completes', async () => {
    const tracker = track();
    await vi.advanceTimersByTimeAsync(0);
    api.fetchExecution.mockResolvedValue(record('running'));
    const deciding = tracker.decide('approve');
    expect(tracker.current.state).toBe('deciding');
    await deciding;
    expect(tracker.current.state).toBe('running');
    // A second click, or the watcher, changes nothing now.
    await tracker.decide('deny');
    expect(api.decideApproval).toHaveBeenCalledTimes(1);
    api.fetchExecution.mockResolvedValue(record('failed', { result: { error: 'exit 1' } }));
    await vi.advanceTimersByTimeAsync(2_500);
    expect(tracker.current.state).toBe('failed');
    expect(tracker.current.refused).toBeNull();
  });

  it('a refused deny fails the card, says why, and Retry denies again', async () => {
    const tracker = track();
    const failure = { kind: 'refused', status: 409, reason: 'already decided' };
    api.decideApproval.mockResolvedValueOnce({ ok: false, failure });
    await tracker.decide('deny');
    expect(tracker.current).toMatchObject({ state: 'failed', refused: 'deny' });
    expect(toast.notifyFailure).toHaveBeenCalledWith('Decision failed: restart on service:nginx', failure);
    await tracker.retry();
    expect(api.decideApproval).toHaveBeenLastCalledWith(approval.executionId, 'deny');
    expect(tracker.current).toMatchObject({ state: 'denied', refused: null });
  });

  it('Retry after a failed execution approves it again', async () => {
    api.fetchExecution.mockResolvedValue(record('failed'));
    const tracker = track();
    await vi.advanceTimersByTimeAsync(0);
    await tracker.retry();
    expect(api.decideApproval).toHaveBeenLastCalledWith(approval.executionId, 'approve');
  });
});

describe('the follower', () => {
  it('calls a card stalled after 14 minutes without an end; Check again follows anew', async () => {
    const tracker = track();
    api.fetchExecution.mockResolvedValue(record('running'));
    await tracker.decide('approve');
    await vi.advanceTimersByTimeAsync(followFor - 5_000);
    expect(tracker.current.state).toBe('running');
    await vi.advanceTimersByTimeAsync(10_000);
    expect(tracker.current.state).toBe('stalled');
    const calls = api.fetchExecution.mock.calls.length;
    await vi.advanceTimersByTimeAsync(60_000);
    expect(api.fetchExecution.mock.calls.length).toBe(calls);

    api.fetchExecution.mockResolvedValue(record('completed', { duration_ms: 0 }));
    tracker.checkAgain();
    expect(tracker.current.state).toBe('running');
    await vi.advanceTimersByTimeAsync(0);
    expect(tracker.current.state).toBe('completed');
    expect(completedText(tracker.current.record, approval.target)).toBe('Completed on service:nginx.');
  });
});

describe('the blast radius', () => {
  const item = (slug: string, depth: number) => ({ depth, entity: { slug } });

  it.each([
    [
      'dependants below the target',
      'service:nginx',
      [item('service:nginx', 0), item('service:wiki', 1), item('domain:x', 2)],
      ['service:wiki', 'domain:x'],
    ],
    ['only the target itself', 'service:nginx', [item('service:nginx', 0)], []],
  ])('%s', async (_name, target, items, downstream) => {
    api.fetchBlastRadius.mockResolvedValue(items);
    const tracker = track({ ...approval, target });
    await vi.advanceTimersByTimeAsync(0);
    expect(api.fetchBlastRadius).toHaveBeenCalledWith(target);
    expect(tracker.current.downstream).toEqual(downstream);
  });

  it('is not asked for an unknown target', async () => {
    track({ ...approval, target: 'unknown' });
    await vi.advanceTimersByTimeAsync(0);
    expect(api.fetchBlastRadius).not.toHaveBeenCalled();
  });
});

describe('the elapsed clock', () => {
  it.each([
    [0, '0s'],
    [59_400, '59s'],
    [75_000, '1m 15s'],
    [-3_000, '0s'],
  ])('reads %d ms as %s', (ms, text) => {
    const start = Date.parse('2026-12-01T10:00:00Z');
    expect(elapsed({ created_at: '2026-12-01T10:00:00Z' } as Execution, start + ms)).toBe(text);
  });

  it('is unknown without a start time', () => {
    expect(elapsed(null, Date.now())).toBeNull();
  });
});
