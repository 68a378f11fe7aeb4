import type { LiveEvent } from '../live';
import type { PlanStep, Question } from '../records';

// What the agent touched right now; `ts` is the page clock when the event was handled.
export interface TouchedEntity {
  slug: string;
  tool: string;
  ts: number;
}

export interface HealthDiff {
  slug: string;
  from: string;
  to: string;
  ts: number;
}

export interface TaskState {
  planSteps: PlanStep[];
  sessionQuestions: Question[];
  touched: TouchedEntity[];
  healthDiffs: HealthDiff[];
}

export const touchedLimit = 12;
export const healthDiffLimit = 8;
export const touchedFor = 6_000;
export const healthDiffFor = 8_000;

// Events that change what the session list says about the task.
const sessionListTypes = new Set([
  'goal.set',
  'task.status',
  'plan.proposed',
  'question.raised',
  'question.answered',
]);

export function refreshesSessions(type: string): boolean {
  return sessionListTypes.has(type);
}

// Remembers how far the live list has been handled, across tracker runs. Ids grow within one
// connection's server; an event that came over a newer opening of the stream is new whatever
// its id, since a restarted server numbers from the beginning again.
export class EventCursor {
  private lastId = 0;
  private lastOpening = 0;

  constructor(private readonly openingOf: (event: LiveEvent) => number) {}

  private isNew(event: LiveEvent): boolean {
    if (typeof event.id !== 'number' || !Number.isFinite(event.id)) return false;
    const opening = this.openingOf(event);
    return opening > this.lastOpening || (opening === this.lastOpening && event.id > this.lastId);
  }

  // The events of `events` (newest first) not handled yet, oldest first, and marks them handled.
  take(events: readonly LiveEvent[]): LiveEvent[] {
    const fresh = events.filter((event) => this.isNew(event));
    if (fresh.length === 0) return fresh;
    fresh.sort((a, b) => this.openingOf(a) - this.openingOf(b) || a.id - b.id);
    const newest = fresh[fresh.length - 1]!;
    this.lastId = newest.id;
    this.lastOpening = this.openingOf(newest);
    return fresh;
  }
}

function isObject(value: unknown): value is Record<string, unknown> {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

function text(value: unknown): string {
  return typeof value === 'string' ? value : '';
}

function stepsFrom(list: unknown[]): PlanStep[] {
  return list.filter(isObject).map((raw) => {
    const step: PlanStep = {
      id: text(raw.id),
      seq: typeof raw.seq === 'number' ? raw.seq : Number(raw.seq),
      title: text(raw.title),
      detail: text(raw.detail),
      status: 'pending',
    };
    const target = text(raw.target_slug);
    if (target) step.target_slug = target;
    return step;
  });
}

function updateStep(steps: PlanStep[], data: Record<string, unknown>): PlanStep[] {
  const stepId = text(data.step_id);
  const hasSeq = data.seq !== undefined && data.seq !== null;
  const index = steps.findIndex(
    (step) => (stepId !== '' && step.id === stepId) || (hasSeq && step.seq === data.seq),
  );
  if (index < 0) return steps;
  const step = steps[index]!;
  const next = steps.slice();
  next[index] = {
    ...step,
    status: typeof data.status === 'string' ? data.status : step.status,
    execution_id: typeof data.execution_id === 'string' ? data.execution_id : step.execution_id,
  };
  return next;
}

// Step one: an event of the open session. Returns the state unchanged (the same object) when
// the event changes nothing.
export function applySessionEvent(
  state: TaskState,
  event: LiveEvent,
  session: string | null,
  now: number,
): TaskState {
  if (!session || event.correlation_id !== session) return state;
  const data = isObject(event.data) ? event.data : {};
  switch (event.type) {
    case 'plan.proposed': {
      if (!Array.isArray(data.steps)) return state;
      const steps = stepsFrom(data.steps);
      return { ...state, planSteps: data.appended === true ? [...state.planSteps, ...steps] : steps };
    }
    case 'plan.step.started':
    case 'plan.step.finished': {
      const planSteps = updateStep(state.planSteps, data);
      return planSteps === state.planSteps ? state : { ...state, planSteps };
    }
    case 'question.raised': {
      const id = text(data.question_id);
      const question: Question = {
        id,
        prompt: text(data.prompt),
        context: {
          why: data.why as string | null | undefined,
          options: data.options as string[] | null | undefined,
          entities: data.entities as string[] | null | undefined,
        },
        status: 'open',
        created_at: new Date(now).toISOString(),
      };
      return {
        ...state,
        sessionQuestions: [question, ...state.sessionQuestions.filter((q) => q.id !== id)],
      };
    }
    case 'question.answered': {
      const id = text(data.question_id);
      if (!state.sessionQuestions.some((q) => q.id === id)) return state;
      const answer = typeof data.answer === 'string' ? data.answer : null;
      return {
        ...state,
        sessionQuestions: state.sessionQuestions.map((q) =>
          q.id === id ? { ...q, status: 'answered', answer } : q,
        ),
      };
    }
    case 'entity.touched': {
      const slug = text(data.slug);
      if (!slug) return state;
      const touched = [{ slug, tool: text(data.tool), ts: now }, ...state.touched].slice(0, touchedLimit);
      return { ...state, touched };
    }
    default:
      return state;
  }
}

// Step two, whatever the event's session: a health change of an entity touched right now.
export function applyHealthEvent(state: TaskState, event: LiveEvent, now: number): TaskState {
  if (event.type !== 'health.changed') return state;
  const data = isObject(event.data) ? event.data : {};
  const slug = text(data.slug);
  if (!slug || !state.touched.some((t) => t.slug === slug)) return state;
  const diff: HealthDiff = { slug, from: text(data.from), to: text(data.to), ts: now };
  return { ...state, healthDiffs: [diff, ...state.healthDiffs].slice(0, healthDiffLimit) };
}

// The entries still young enough at `now`.
export function fadeState(state: TaskState, now: number): TaskState {
  const touched = state.touched.filter((t) => now - t.ts < touchedFor);
  const healthDiffs = state.healthDiffs.filter((d) => now - d.ts < healthDiffFor);
  if (touched.length === state.touched.length && healthDiffs.length === state.healthDiffs.length)
    return state;
  return { ...state, touched, healthDiffs };
}
