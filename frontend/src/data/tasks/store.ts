import { derived, type Readable } from 'svelte/store';
import { fetchPlan, fetchQuestions } from '../api';
import { succeeded, type Outcome } from '../outcome';
import { emptyResourceState, loadedState, withOutcome, type ResourceState } from '../resource';
import { onResync } from '../resync';
import { acquireLiveStream, liveEvents, streamOpeningOf, type LiveEvent } from '../live';
import { createPoller, type Poller } from '../poller';
import type { ChatSession, PlanStep, Question } from '../records';
import { onPageReset, pageStore, readonly } from '../state';
import { clockEvery } from '../../data/clock';
import { currentSession, refreshSessions, sessions } from '../chat';
import {
  applyHealthEvent,
  applySessionEvent,
  EventCursor,
  fadeState,
  refreshesSessions,
  type HealthDiff,
  type TaskState,
  type TouchedEntity,
} from './events';

// The open session seen as a task: its plan, its questions and what the agent is touching right
// now. Page-wide, like the chat store they follow; the task panel keeps the tracker running.

const planStore = pageStore<PlanStep[]>(() => []);
const questionsStore = pageStore<Question[]>(() => []);
const touchedStore = pageStore<TouchedEntity[]>(() => []);
const diffsStore = pageStore<HealthDiff[]>(() => []);
// Whether the open session's plan and questions could be read, and when they last were.
const loadStore = pageStore<ResourceState<true>>(() => loadedState(true));

export const planSteps: Readable<PlanStep[]> = readonly(planStore);
// Newest raised first.
export const sessionQuestions: Readable<Question[]> = readonly(questionsStore);
export const openQuestion: Readable<Question | null> = derived(
  questionsStore,
  (list) => list.find((q) => q.status === 'open') ?? null,
);
// Newest first, each for a few seconds.
export const touched: Readable<TouchedEntity[]> = readonly(touchedStore);
export const healthDiffs: Readable<HealthDiff[]> = readonly(diffsStore);
export const taskLoad: Readable<ResourceState<true>> = readonly(loadStore);
export const currentTask: Readable<ChatSession | null> = derived([sessions, currentSession], ([list, id]) =>
  id ? (list.find((s) => s.id === id) ?? null) : null,
);

let state: TaskState = { planSteps: [], sessionQuestions: [], touched: [], healthDiffs: [] };

function setState(next: TaskState): void {
  if (next === state) return;
  const before = state;
  state = next;
  if (next.planSteps !== before.planSteps) planStore.set(next.planSteps);
  if (next.sessionQuestions !== before.sessionQuestions) questionsStore.set(next.sessionQuestions);
  if (next.touched !== before.touched) touchedStore.set(next.touched);
  if (next.healthDiffs !== before.healthDiffs) diffsStore.set(next.healthDiffs);
  if (next.touched.length > 0 || next.healthDiffs.length > 0) keepFading();
}

// Fading needs a clock only while something can fade; the clock pauses with the page, and
// catches up as soon as the page is shown again.
const fadeClock = clockEvery(1_000);
let stopFading: (() => void) | null = null;

function fade(now: number): void {
  setState(fadeState(state, now));
  if (state.touched.length === 0 && state.healthDiffs.length === 0 && stopFading) {
    stopFading();
    stopFading = null;
  }
}

function keepFading(): void {
  if (stopFading) return;
  const stop = fadeClock.subscribe(fade);
  if (state.touched.length === 0 && state.healthDiffs.length === 0) stop();
  else stopFading = stop;
}

let cursor = new EventCursor(streamOpeningOf);
// The session whose plan and questions were last loaded (or are being loaded), the one whose
// load has not applied yet, and the open one.
let loadedSession: string | null = null;
let pendingLoad: string | null = null;
let openSessionId: string | null = null;

interface Tracker {
  loader: Poller;
  sessionRefresher: Poller;
  stop(): void;
}

let tracker: Tracker | null = null;

function handle(events: LiveEvent[]): void {
  if (events.length === 0) return;
  const now = Date.now();
  let refresh = false;
  for (const event of cursor.take(events)) {
    let next = applySessionEvent(state, event, openSessionId, now);
    next = applyHealthEvent(next, event, now);
    setState(next);
    if (openSessionId && event.correlation_id === openSessionId && refreshesSessions(String(event.type))) {
      refresh = true;
    }
  }
  if (refresh) tracker?.sessionRefresher.nudge();
}

function follow(id: string | null): void {
  openSessionId = id;
  if (id === loadedSession) return;
  loadedSession = id;
  pendingLoad = id;
  setState({ planSteps: [], sessionQuestions: [], touched: [], healthDiffs: [] });
  loadStore.set(id ? emptyResourceState<true>() : loadedState(true));
  if (id) tracker?.loader.restart();
}

// Reads the open session's plan and questions again (Retry, a resync).
export function reloadTask(): void {
  if (!loadedSession || !tracker) return;
  pendingLoad = loadedSession;
  loadStore.update((state) => ({ ...state, loading: true }));
  tracker.loader.restart();
}

const skipped = Symbol('skipped');
type Loaded = { id: string; plan: Outcome<PlanStep[]>; questions: Outcome<Question[]> };

// Starts following the open session and the live events; the returned function stops it (once).
// One runs at a time: the task panel exists at most once.
export function startTaskTracker(): () => void {
  tracker?.stop();
  const loader = createPoller<typeof skipped | Loaded>({
    load: async () => {
      const id = pendingLoad;
      if (!id) return skipped;
      const [plan, questions] = await Promise.all([fetchPlan.outcome(id), fetchQuestions.outcome(id)]);
      return { id, plan, questions };
    },
    // Plan and questions for a session already left are dropped. One that could not be read
    // leaves its part empty and says why.
    apply: (loaded) => {
      if (loaded === skipped || loaded.id !== loadedSession || loaded.id !== pendingLoad) return;
      pendingLoad = null;
      setState({
        ...state,
        planSteps: loaded.plan.ok ? loaded.plan.value : state.planSteps,
        sessionQuestions: loaded.questions.ok ? loaded.questions.value : state.sessionQuestions,
      });
      const failed = !loaded.plan.ok ? loaded.plan : !loaded.questions.ok ? loaded.questions : null;
      loadStore.update((current) => withOutcome(current, failed ?? succeeded(true), Date.now()));
    },
  });
  // A burst of task events becomes one refresh of the session list, after the last of them. The
  // poller loads once when it starts; that load asks for nothing.
  let armed = false;
  const sessionRefresher = createPoller({
    load: () => (armed ? refreshSessions() : Promise.resolve()),
    apply: () => {},
    debounce: 300,
  });

  const release = acquireLiveStream();
  // Whatever happened while the stream was away, or before a new sign-in, is read again.
  const stopResync = onResync(reloadTask);
  let stopSession = () => {};
  let stopEvents = () => {};
  const own: Tracker = {
    loader,
    sessionRefresher,
    stop: () => {
      if (tracker !== own) return;
      tracker = null;
      stopSession();
      stopEvents();
      stopResync();
      loader.stop();
      sessionRefresher.stop();
      release();
    },
  };
  tracker = own;
  stopSession = currentSession.subscribe(follow);
  loader.start();
  sessionRefresher.start();
  armed = true;
  stopEvents = liveEvents.subscribe(handle);
  return own.stop;
}

onPageReset(() => {
  tracker?.stop();
  tracker = null;
  stopFading?.();
  stopFading = null;
  state = { planSteps: [], sessionQuestions: [], touched: [], healthDiffs: [] };
  cursor = new EventCursor(streamOpeningOf);
  loadedSession = null;
  pendingLoad = null;
  openSessionId = null;
});
