import { get, writable } from 'svelte/store';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { LiveEvent } from '../live';
import type { PlanStep } from '../records';
import { applyHealthEvent, applySessionEvent, EventCursor, type TaskState } from './events';

const live = vi.hoisted(() => ({
  events: null as unknown,
  openings: new Map<object, number>(),
  releases: 0,
}));
const chat = vi.hoisted(() => ({ current: null as unknown, sessions: null as unknown, refreshes: 0 }));
const api = vi.hoisted(() => ({ fetchPlan: vi.fn(), fetchQuestions: vi.fn() }));

vi.mock('../live', async () => {
  const { writable } = await import('svelte/store');
  live.events = writable<LiveEvent[]>([]);
  return {
    liveEvents: live.events,
    acquireLiveStream: () => () => (live.releases += 1),
    streamOpeningOf: (event: LiveEvent) => live.openings.get(event) ?? 1,
  };
});
vi.mock('../chat', async () => {
  const { writable } = await import('svelte/store');
  chat.current = writable<string | null>(null);
  chat.sessions = writable([]);
  return {
    currentSession: chat.current,
    sessions: chat.sessions,
    refreshSessions: async () => {
      chat.refreshes += 1;
    },
  };
});
// The tracker reads outcomes; the mocks answer with lists, or fail without a reply.
const outcomeOf = (read: (id: string) => Promise<unknown>) => ({
  outcome: async (id: string) => {
    try {
      return { ok: true, value: await read(id) };
    } catch (error) {
      return { ok: false, failure: { kind: 'no-reply', reason: String(error), timedOut: false } };
    }
  },
});
vi.mock('../api', () => ({
  fetchPlan: outcomeOf((id) => api.fetchPlan(id)),
  fetchQuestions: outcomeOf((id) => api.fetchQuestions(id)),
}));

const { healthDiffs, openQuestion, planSteps, sessionQuestions, startTaskTracker, taskLoad, touched } =
  await import('./store');

const events = live.events as ReturnType<typeof writable<LiveEvent[]>>;
const current = chat.current as ReturnType<typeof writable<string | null>>;

// Arrivals are prepended, as the live stream does; `opening` marks a reconnection.
function arrive(event: LiveEvent, opening = 1): LiveEvent {
  live.openings.set(event, opening);
  events.update((list) => [event, ...list]);
  return event;
}

const ev = (
  id: number,
  type: string,
  data: Record<string, unknown> = {},
  correlation_id = 's1',
): LiveEvent => ({
  id,
  type,
  correlation_id,
  data,
});

const step = (id: string, seq: number, status = 'pending'): PlanStep => ({
  id,
  seq,
  title: id,
  detail: '',
  status,
});
const empty: TaskState = { planSteps: [], sessionQuestions: [], touched: [], healthDiffs: [] };

describe('event cursor', () => {
  const openings = new Map<LiveEvent, number>();
  const mk = (id: number, opening = 1) => {
    const e = ev(id, 't');
    openings.set(e, opening);
    return e;
  };
  const ids = (list: LiveEvent[]) => list.map((e) => e.id);

  it.each([
    {
      name: 'takes the new events oldest first by id, whatever the list order',
      rounds: [[mk(3), mk(5), mk(4)]],
      taken: [[3, 4, 5]],
    },
    {
      name: 'skips what was handled, also a late lower id on the same connection',
      rounds: [
        [mk(2), mk(1)],
        [mk(1), mk(3), mk(2)],
      ],
      taken: [[1, 2], [3]],
    },
    {
      name: 'follows a restarted numbering that arrives over a new connection',
      rounds: [
        [mk(41), mk(40)],
        [mk(2, 2), mk(1, 2), mk(41), mk(40)],
        [mk(3, 2), mk(2, 2)],
      ],
      taken: [[40, 41], [1, 2], [3]],
    },
  ])('$name', ({ rounds, taken }) => {
    const cursor = new EventCursor((e) => openings.get(e) ?? 0);
    expect(rounds.map((list) => ids(cursor.take(list)))).toEqual(taken);
  });
});

describe('session events', () => {
  const now = 1_000;
  const apply = (state: TaskState, ...list: LiveEvent[]) =>
    list.reduce((s, e) => applyHealthEvent(applySessionEvent(s, e, 's1', now), e, now), state);
  const steps = (state: TaskState) =>
    state.planSteps.map((s) => `${s.id}:${s.status}${s.execution_id ? `:${s.execution_id}` : ''}`);

  it('replaces or extends the plan; new steps start pending with their target', () => {
    const proposed = (ids: string[], appended: boolean) =>
      ev(1, 'plan.proposed', {
        steps: ids.map((id, i) => ({
          id,
          seq: i + 1,
          title: id,
          target_slug: id === 'b' ? 'host:web-01' : '',
        })),
        appended,
      });
    const first = apply(empty, proposed(['a', 'b'], false));
    expect(first.planSteps[1]).toEqual({
      id: 'b',
      seq: 2,
      title: 'b',
      detail: '',
      status: 'pending',
      target_slug: 'host:web-01',
    });
    expect(first.planSteps[0]).not.toHaveProperty('target_slug');
    expect(steps(apply(first, proposed(['c'], false)))).toEqual(['c:pending']);
    expect(steps(apply(first, proposed(['c'], true)))).toEqual(['a:pending', 'b:pending', 'c:pending']);
    expect(apply(first, ev(2, 'plan.proposed', { steps: 'nope' }))).toBe(first);
  });

  it.each([
    {
      name: 'by step id',
      data: { step_id: 'b', status: 'running', execution_id: 'x1' },
      want: ['a:pending', 'b:running:x1', 'c:pending'],
    },
    { name: 'by seq alone', data: { seq: 3, status: 'done' }, want: ['a:pending', 'b:pending', 'c:done'] },
    {
      name: 'by seq when the id matches nothing',
      data: { step_id: 'zz', seq: 1, status: 'failed' },
      want: ['a:failed', 'b:pending', 'c:pending'],
    },
    {
      name: 'keeping the status when the data lacks one',
      data: { step_id: 'a', execution_id: 'x2' },
      want: ['a:pending:x2', 'b:pending', 'c:pending'],
    },
    {
      name: 'not at all when nothing matches',
      data: { step_id: 'zz', status: 'done' },
      want: ['a:pending', 'b:pending', 'c:pending'],
    },
  ])('moves a step $name', ({ data, want }) => {
    const plan = { ...empty, planSteps: [step('a', 1), step('b', 2), step('c', 3)] };
    expect(steps(apply(plan, ev(5, 'plan.step.finished', data)))).toEqual(want);
  });

  it('keeps one question per id, newest first, and marks answers', () => {
    const raised = (id: string, prompt: string) =>
      ev(1, 'question.raised', {
        question_id: id,
        prompt,
        why: 'w',
        options: ['7d', '30d'],
        entities: ['pool:tank'],
      });
    const state = apply(empty, raised('q1', 'first'), raised('q2', 'second'), raised('q1', 'again'));
    expect(state.sessionQuestions.map((q) => `${q.id}:${q.prompt}`)).toEqual(['q1:again', 'q2:second']);
    expect(state.sessionQuestions[0]!.context).toEqual({
      why: 'w',
      options: ['7d', '30d'],
      entities: ['pool:tank'],
    });
    const answered = apply(state, ev(2, 'question.answered', { question_id: 'q1', answer: '7d' }));
    expect(answered.sessionQuestions.map((q) => `${q.id}:${q.status}:${q.answer ?? ''}`)).toEqual([
      'q1:answered:7d',
      'q2:open:',
    ]);
  });

  it('ignores other sessions except for health changes of entities touched here', () => {
    let state = apply(empty, ev(1, 'entity.touched', { slug: 'host:web-01', tool: 'get_entity' }));
    state = apply(
      state,
      ev(2, 'plan.proposed', { steps: [{ id: 'a', seq: 1, title: 'a' }] }, 's2'),
      ev(3, 'entity.touched', { slug: 'host:db-01' }, 's2'),
      ev(
        4,
        'health.changed',
        { slug: 'host:web-01', from: 'healthy', to: 'down' },
        null as unknown as string,
      ),
      ev(5, 'health.changed', { slug: 'host:db-01', from: 'healthy', to: 'down' }, 's2'),
      ev(6, 'entity.touched', {}),
    );
    expect(state.planSteps).toEqual([]);
    expect(state.touched).toEqual([{ slug: 'host:web-01', tool: 'get_entity', ts: now }]);
    expect(state.healthDiffs).toEqual([{ slug: 'host:web-01', from: 'healthy', to: 'down', ts: now }]);
  });
});

describe('the tracker', () => {
  beforeEach(() => {
    vi.useFakeTimers({ now: 0 });
    api.fetchPlan.mockResolvedValue([step('p1', 1)]);
    api.fetchQuestions.mockResolvedValue([]);
    chat.refreshes = 0;
    events.set([]);
    current.set(null);
  });
  afterEach(() => {
    vi.useRealTimers();
    vi.clearAllMocks();
  });

  it('loads the open session, drops a load for a session already left, and empties on none', async () => {
    let answerS1: (steps: PlanStep[]) => void = () => {};
    api.fetchPlan.mockImplementation((id: string) =>
      id === 's1' ? new Promise((resolve) => (answerS1 = resolve)) : Promise.resolve([step(`${id}-plan`, 1)]),
    );
    current.set('s1');
    const stop = startTaskTracker();
    current.set('s2');
    answerS1([step('stale', 1)]);
    await vi.waitFor(() => expect(get(planSteps).map((s) => s.id)).toEqual(['s2-plan']));
    current.set('s2');
    expect(api.fetchPlan).toHaveBeenCalledTimes(2);
    current.set(null);
    expect(get(planSteps)).toEqual([]);
    stop();
    expect(live.releases).toBe(1);
  });

  it('shows no plan when its request fails, and says why', async () => {
    api.fetchPlan.mockRejectedValue(new TypeError('offline'));
    current.set('s1');
    const stop = startTaskTracker();
    await vi.advanceTimersByTimeAsync(10);
    expect(get(planSteps)).toEqual([]);
    expect(get(taskLoad)).toMatchObject({ data: null, failure: { kind: 'no-reply' } });
    stop();
  });

  it('handles events held while it was stopped, and refreshes the session list once per burst', async () => {
    current.set('s1');
    let stop = startTaskTracker();
    await vi.advanceTimersByTimeAsync(0);
    arrive(ev(10, 'question.raised', { question_id: 'q1', prompt: 'Keep how long?' }));
    expect(get(openQuestion)?.id).toBe('q1');
    stop();

    // Arrived while no panel was open.
    arrive(ev(11, 'question.answered', { question_id: 'q1', answer: '7d' }));
    stop = startTaskTracker();
    expect(get(openQuestion)).toBeNull();
    expect(get(sessionQuestions)[0]?.status).toBe('answered');
    await vi.advanceTimersByTimeAsync(2_000);
    const before = chat.refreshes;

    for (let i = 0; i < 5; i++) {
      arrive(ev(20 + i, 'task.status', { status: 'executing' }));
      await vi.advanceTimersByTimeAsync(100);
    }
    await vi.advanceTimersByTimeAsync(2_000);
    // A burst is coalesced; the last event is always covered by a refresh after it.
    expect(chat.refreshes - before).toBeGreaterThanOrEqual(1);
    expect(chat.refreshes - before).toBeLessThanOrEqual(2);
    stop();
  });

  it('picks up a restarted numbering from a new connection', async () => {
    current.set('s1');
    const stop = startTaskTracker();
    await vi.advanceTimersByTimeAsync(0);
    arrive(ev(500, 'entity.touched', { slug: 'host:web-01' }));
    arrive(ev(1, 'entity.touched', { slug: 'host:db-01' }), 2);
    arrive(ev(2, 'plan.proposed', { steps: [{ id: 'n1', seq: 1, title: 'after restart' }] }), 2);
    expect(get(touched).map((t) => t.slug)).toEqual(['host:db-01', 'host:web-01']);
    expect(get(planSteps).map((s) => s.id)).toEqual(['n1']);
    stop();
  });

  it('fades touched entities after 6 s and health changes after 8 s, keeping at most 12 and 8', async () => {
    current.set('s1');
    const stop = startTaskTracker();
    await vi.advanceTimersByTimeAsync(0);
    for (let i = 1; i <= 13; i++) arrive(ev(i, 'entity.touched', { slug: `host:h${i}` }));
    expect(get(touched)).toHaveLength(12);
    expect(get(touched)[11]!.slug).toBe('host:h2');
    for (let i = 0; i < 9; i++)
      arrive(ev(100 + i, 'health.changed', { slug: 'host:h13', from: 'a', to: `b${i}` }, ''));
    expect(get(healthDiffs)).toHaveLength(8);
    await vi.advanceTimersByTimeAsync(6_500);
    expect(get(touched)).toEqual([]);
    expect(get(healthDiffs)).toHaveLength(8);
    await vi.advanceTimersByTimeAsync(2_000);
    expect(get(healthDiffs)).toEqual([]);
    stop();
  });
});
