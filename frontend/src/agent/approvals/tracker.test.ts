import { get, type Readable } from 'svelte/store';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { Execution } from '../../data/records';

const api = vi.hoisted(() => ({
  records: new Map<string, unknown>(),
  asked: [] as string[],
  decideApproval: vi.fn(),
  fetchBlastRadius: vi.fn(),
  events: [] as Array<(event: { type: string; data?: Record<string, unknown> }) => void>,
}));
const toast = vi.hoisted(() => ({ success: vi.fn(), error: vi.fn() }));

vi.mock('../../data/api/operations', async (original) => ({
  ...(await original<typeof import('../../data/api/operations')>()),
  decideApproval: api.decideApproval,
  fetchExecution: Object.assign(vi.fn(), {
    outcome: async (id: string) => {
      api.asked.push(id);
      const record = api.records.get(id);
      if (record instanceof Error)
        return { ok: false, failure: { kind: 'no-reply', reason: 'x', timedOut: false } };
      return record
        ? { ok: true, value: record }
        : { ok: false, failure: { kind: 'refused', status: 404, reason: '' } };
    },
  }),
}));
vi.mock('../../data/api/inventory', async (original) => ({
  ...(await original<typeof import('../../data/api/inventory')>()),
  fetchBlastRadius: Object.assign(vi.fn(), { outcome: api.fetchBlastRadius }),
}));
vi.mock('../../data/live', async (original) => ({
  ...(await original<typeof import('../../data/live')>()),
  followLiveEvents: (_matches: unknown, onEvent: (typeof api.events)[number]) => {
    api.events.push(onEvent);
    return () => api.events.splice(api.events.indexOf(onEvent), 1);
  },
  actionsBlocked: { subscribe: (run: (value: null) => void) => (run(null), () => {}) },
}));
vi.mock('svelte-sonner', () => ({ toast }));

import type { PendingApproval } from '../../data/chat';
import { cardState, completedText, elapsed, followFor, trackerFor } from './tracker';

const id = '0f8fad5b-d9cb-469f-a165-70867728950e';
const approval: PendingApproval = {
  executionId: id,
  action: 'restart',
  target: 'service:nginx',
  destructive: false,
};
const record = (status: string, extra: Partial<Execution> = {}): Execution => ({
  id,
  verb: 'restart',
  risk_class: 'gated',
  status,
  created_at: new Date(Date.now() - 5_000).toISOString(),
  ...extra,
});

// A card on screen: it subscribes while it shows.
const shown: Array<() => void> = [];
function show(tracker: Readable<unknown>): void {
  shown.push(tracker.subscribe(() => {}));
}
const asked = () => api.asked.filter((x) => x === id).length;
const liveEvent = (type: string, data?: Record<string, unknown>) => {
  for (const handler of [...api.events]) handler({ type, data });
};

beforeEach(() => {
  vi.useFakeTimers();
  vi.clearAllMocks();
  api.records.clear();
  api.asked.length = 0;
  api.records.set(id, record('pending_approval'));
  api.fetchBlastRadius.mockResolvedValue({ ok: true, value: [] });
  api.decideApproval.mockResolvedValue({ ok: true, value: {} });
});
afterEach(() => {
  while (shown.length) shown.pop()!();
  vi.useRealTimers();
});

describe('the card state', () => {
  const at = (status: string | null, when: number | null = 0) => ({
    record: status ? record(status) : null,
    failure: null,
    loading: false,
    at: when,
  });
  const refused = { kind: 'refused', status: 409, reason: 'already decided' } as const;
  const silent = { kind: 'no-reply', reason: '', timedOut: true } as const;

  it.each([
    ['waiting', { state: null }, at('pending_approval'), null, null],
    ['decided elsewhere', { state: null }, at('approved'), null, 'running'],
    ['denied elsewhere, or revoked', { state: null }, at('revoked'), null, 'denied'],
    [
      'approved here, the record not read since',
      { state: 'approved' },
      at('pending_approval'),
      null,
      'running',
    ],
    ['approved here, then it failed', { state: 'approved' }, at('failed'), null, 'failed'],
    [
      'a refusal stays whatever is read',
      { state: 'refused', decision: 'deny', failure: refused },
      at('approved'),
      null,
      'refused',
    ],
    [
      'no reply to a decision that arrived after all',
      { state: 'refused', decision: 'approve', failure: silent },
      at('running'),
      null,
      'running',
    ],
    [
      'no reply, nothing moved',
      { state: 'refused', decision: 'approve', failure: silent },
      at('pending_approval'),
      null,
      'refused',
    ],
    ['running, read before its deadline', { state: 'approved' }, at('running', followFor - 1), 0, 'running'],
    ['running, still so when read past it', { state: 'approved' }, at('running', followFor), 0, 'stalled'],
  ] as const)('%s', (_name, local, execution, since, state) => {
    expect(cardState(local, execution, since)).toBe(state);
  });
});

describe('cards and their shared records', () => {
  it('one request per round for two cards of the same execution, none for a card not shown', async () => {
    const tracker = trackerFor(approval);
    expect(trackerFor({ ...approval })).toBe(tracker);
    show(tracker);
    show(tracker);
    await vi.advanceTimersByTimeAsync(0);
    expect(asked()).toBe(1);
    // Waiting for a decision, it is asked for when the stream says something changed.
    await vi.advanceTimersByTimeAsync(9_000);
    expect(asked()).toBe(1);
    api.records.set(id, record('running'));
    liveEvent('approval.decided', { execution_id: id });
    await vi.advanceTimersByTimeAsync(2_500);
    expect(tracker.current.state).toBe('running');
    // Running, it is followed every round until it ends; then never again.
    const before = asked();
    await vi.advanceTimersByTimeAsync(6_000);
    expect(asked()).toBe(before + 2);
    api.records.set(id, record('completed', { duration_ms: 3_400, result: { output: 'ok' } }));
    await vi.advanceTimersByTimeAsync(3_000);
    expect(tracker.current.state).toBe('completed');
    expect(completedText(tracker.current.record, approval.target)).toBe('Completed in 3s on service:nginx.');
    const ended = asked();
    await vi.advanceTimersByTimeAsync(60_000);
    expect(asked()).toBe(ended);
  });

  it('a waiting card looks at least every minute without events; gone, it looks no more', async () => {
    show(trackerFor(approval));
    await vi.advanceTimersByTimeAsync(61_000);
    expect(asked()).toBe(2);
    while (shown.length) shown.pop()!();
    await vi.advanceTimersByTimeAsync(120_000);
    expect(asked()).toBe(2);
  });

  it('a refused decision keeps its reason across rounds; Retry sends the same decision', async () => {
    const tracker = trackerFor(approval);
    show(tracker);
    const failure = { kind: 'refused', status: 409, reason: 'already decided' };
    api.decideApproval.mockResolvedValueOnce({ ok: false, failure });
    await tracker.decide('deny');
    expect(tracker.current).toMatchObject({ state: 'refused', refused: 'deny', refusal: failure });
    expect(toast.error).toHaveBeenCalledWith('Decision failed: restart on service:nginx', {
      description: 'Refused by the server (409): already decided',
    });
    liveEvent('execution.updated');
    await vi.advanceTimersByTimeAsync(40_000);
    expect(tracker.current.state).toBe('refused');

    await tracker.retry();
    expect(api.decideApproval).toHaveBeenLastCalledWith(id, 'deny');
    expect(toast.success).toHaveBeenCalledWith('restart on service:nginx denied');
    expect(tracker.current).toMatchObject({ state: 'denied', refused: null });
  });

  it('keeps its state when no card shows it for a while', async () => {
    const tracker = trackerFor(approval);
    show(tracker);
    api.decideApproval.mockResolvedValueOnce({
      ok: false,
      failure: { kind: 'refused', status: 500, reason: 'locked' },
    });
    await tracker.decide('approve');
    while (shown.length) shown.pop()!();
    show(trackerFor(approval));
    await vi.advanceTimersByTimeAsync(3_000);
    expect(trackerFor(approval).current.state).toBe('refused');
  });

  it('an approval here is followed to its end; 14 minutes running calls it stalled, Check again follows anew', async () => {
    const tracker = trackerFor(approval);
    show(tracker);
    await vi.advanceTimersByTimeAsync(0);
    api.records.set(id, record('running'));
    await tracker.decide('approve');
    expect(tracker.current.state).toBe('running');
    await vi.advanceTimersByTimeAsync(followFor - 10_000);
    expect(tracker.current.state).toBe('running');
    await vi.advanceTimersByTimeAsync(15_000);
    expect(tracker.current.state).toBe('stalled');

    api.records.set(id, record('completed', { duration_ms: 0 }));
    tracker.checkAgain();
    expect(tracker.current.state).toBe('running');
    await vi.advanceTimersByTimeAsync(1_500);
    expect(tracker.current.state).toBe('completed');
    expect(completedText(tracker.current.record, approval.target)).toBe('Completed on service:nginx.');
  });

  it('Retry after a failed execution approves it again', async () => {
    api.records.set(id, record('failed', { result: { error: 'exit 1' } }));
    const tracker = trackerFor(approval);
    show(tracker);
    await vi.advanceTimersByTimeAsync(0);
    expect(tracker.current.state).toBe('failed');
    await tracker.retry();
    expect(api.decideApproval).toHaveBeenLastCalledWith(id, 'approve');
  });
});

describe('the blast radius', () => {
  const item = (slug: string, depth: number) => ({ depth, entity: { slug } });

  it('is asked for once per target, and only its dependants show', async () => {
    api.fetchBlastRadius.mockResolvedValue({
      ok: true,
      value: [item('service:nginx', 0), item('service:wiki', 1), item('domain:x', 2)],
    });
    const one = trackerFor(approval);
    const other = trackerFor({ ...approval, executionId: 'other' });
    show(one);
    show(other);
    await vi.advanceTimersByTimeAsync(0);
    expect(api.fetchBlastRadius).toHaveBeenCalledTimes(1);
    expect(get(one).downstream).toEqual(['service:wiki', 'domain:x']);
    expect(get(other).downstream).toEqual(['service:wiki', 'domain:x']);
  });

  it('is not asked for an unknown target', async () => {
    show(trackerFor({ ...approval, target: 'unknown' }));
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
