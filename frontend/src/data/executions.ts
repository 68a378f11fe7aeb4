import { writable, type Readable, type Writable } from 'svelte/store';
import { fetchExecution } from './api/operations';
import { followLiveEvents, type LiveEvent } from './live';
import type { Failure } from './outcome';
import { createPoller, type Poller } from './poller';
import type { Execution } from './records';
import { onPageReset } from './state';

// Executions as the approval cards of a conversation see them: one record per id for the page,
// fetched by one request however many cards show it, and refreshed in rounds: at most one round
// at a time, every few seconds, each id at most once per round. A card on screen says how closely
// it needs to follow its execution:
// - "watch": waiting for a decision that may be made elsewhere; it is asked for when the live
//   stream says an approval or execution changed, and now and then in any case;
// - "follow": running after a decision made here; asked for every round until it ends.
// An execution that has ended is asked for again only when something says it changed.

export interface ExecutionState {
  record: Execution | null;
  // The latest request's failure; a later success clears it.
  failure: Failure | null;
  loading: boolean;
  // When the record last came, by the page's clock.
  at: number | null;
}

export type Interest = 'watch' | 'follow';

const roundEvery = 3_000;
// A watched execution is asked for at least this often, events or not.
const watchAtLeastEvery = 60_000;

const endedStatuses = new Set(['completed', 'failed', 'cancelled', 'denied', 'revoked']);

function hasEnded(record: Execution | null): boolean {
  return record !== null && endedStatuses.has(record.status);
}

interface Tracked {
  store: Writable<ExecutionState>;
  state: ExecutionState;
  interests: Map<symbol, Interest>;
  // The live stream said something about it since it was last asked for.
  stale: boolean;
  asked: number;
}

const tracked = new Map<string, Tracked>();
let poller: Poller | null = null;
let stopEvents: (() => void) | null = null;

function entry(id: string): Tracked {
  let found = tracked.get(id);
  if (!found) {
    const state: ExecutionState = { record: null, failure: null, loading: false, at: null };
    found = { store: writable(state), state, interests: new Map(), stale: true, asked: 0 };
    tracked.set(id, found);
  }
  return found;
}

function set(item: Tracked, change: Partial<ExecutionState>): void {
  item.state = { ...item.state, ...change };
  item.store.set(item.state);
}

function due(item: Tracked, now: number): boolean {
  if (item.interests.size === 0) return false;
  if (item.state.at === null || item.stale) return true;
  if (hasEnded(item.state.record)) return false;
  const follows = [...item.interests.values()].includes('follow');
  return follows || now - item.asked >= watchAtLeastEvery;
}

async function round(): Promise<void> {
  const now = Date.now();
  const ids = [...tracked].filter(([, item]) => due(item, now));
  await Promise.all(
    ids.map(async ([id, item]) => {
      item.stale = false;
      item.asked = now;
      set(item, { loading: true });
      const outcome = await fetchExecution.outcome(id);
      if (outcome.ok) set(item, { record: outcome.value, failure: null, loading: false, at: Date.now() });
      // No reply is no news: what was known stays, and the next round asks again.
      else set(item, { failure: outcome.failure, loading: false });
    }),
  );
}

function eventFor(event: LiveEvent): void {
  const data = event.data ?? {};
  const named = event.type.startsWith('approval.') ? data.execution_id : data.id;
  if (typeof named === 'string' && tracked.has(named)) tracked.get(named)!.stale = true;
  else for (const item of tracked.values()) if (!hasEnded(item.state.record)) item.stale = true;
  poller?.nudge();
}

function anyInterest(): boolean {
  for (const item of tracked.values()) if (item.interests.size > 0) return true;
  return false;
}

function start(): void {
  if (poller) return;
  poller = createPoller({ load: round, apply: () => {}, every: roundEvery, debounce: 100 });
  poller.start();
  stopEvents = followLiveEvents(
    (type) => type.startsWith('approval.') || type.startsWith('execution.'),
    eventFor,
  );
}

function stopIfIdle(): void {
  if (anyInterest()) return;
  poller?.stop();
  poller = null;
  stopEvents?.();
  stopEvents = null;
}

// The execution's shared state.
export function executionState(id: string): Readable<ExecutionState> {
  return { subscribe: entry(id).store.subscribe };
}

// Takes an interest in an execution while a card shows it; the returned function drops it (once).
// A first interest in an execution not yet known asks for it in the next round, which comes soon.
export function followExecution(id: string, interest: Interest): () => void {
  const item = entry(id);
  const own = Symbol(id);
  const first = item.state.at === null;
  item.interests.set(own, interest);
  start();
  if (first || interest === 'follow') poller?.nudge();
  return () => {
    if (!item.interests.delete(own)) return;
    stopIfIdle();
  };
}

// Asks for the execution in the next round, whatever it was last seen as (after a decision made
// here, or when the operator wants to look again).
export function refreshExecution(id: string): void {
  entry(id).stale = true;
  poller?.nudge();
}

onPageReset(() => {
  poller?.stop();
  poller = null;
  stopEvents?.();
  stopEvents = null;
  tracked.clear();
});
