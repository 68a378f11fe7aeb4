import { derived, get, readable, writable, type Readable } from 'svelte/store';
import { fetchSummary } from './api/inventory';
import { getConnection } from './connection';
import { signalTotal, type Summary } from './records';
import { streamUrl } from './request';
import { createPoller, type Poller } from './poller';
import { recoverWhileFailing } from './recover';
import { emptyResourceState, withOutcome, type ResourceState } from './resource';
import { onResync, resync } from './resync';
import { session } from './session';
import { onPageReset } from './state';

// One message of the server's live event stream.
export interface LiveEvent {
  id: number;
  type: string;
  correlation_id?: string | null;
  data?: Record<string, unknown> | null;
}

export type ConnectionState = 'connecting' | 'open' | 'closed';

// The page's link to the server, in the words the header uses: live while the stream is open;
// reconnecting since the moment it was lost; offline while the browser has no network; expired
// while the server refuses the page's credentials.
export type Link =
  | { state: 'connecting' }
  | { state: 'live' }
  | { state: 'reconnecting'; since: number }
  | { state: 'offline'; since: number }
  | { state: 'expired' };

const eventLimit = 200;
const summaryInterval = 30_000;
// A read that failed is tried again sooner than the timer would, backing off to its pace, so the
// header comes back by itself within seconds of the server answering again.
const summaryRetryDelays = [3_000, 6_000, 12_000, 24_000];
// After a loss the browser's own reconnection is tried once (it sends Last-Event-ID, so the server
// can replay); after that the page reconnects itself, backing off to a cap with some jitter, so a
// fleet of consoles does not knock in step on a server that is coming back.
const retryDelays = [1_000, 2_000, 4_000];
const retryJitter = 0.2;

const eventsStore = writable<LiveEvent[]>([]);
const stateStore = writable<ConnectionState>('connecting');
// Since when the stream has been lost; null while it is open or has not failed yet.
const lostSince = writable<number | null>(null);

export const liveEvents: Readable<LiveEvent[]> = { subscribe: eventsStore.subscribe };
export const connectionState: Readable<ConnectionState> = { subscribe: stateStore.subscribe };

const online: Readable<boolean> = readable(
  typeof navigator === 'undefined' || navigator.onLine !== false,
  (set) => {
    if (typeof window === 'undefined') return;
    const update = () => set(navigator.onLine !== false);
    window.addEventListener('online', update);
    window.addEventListener('offline', update);
    return () => {
      window.removeEventListener('online', update);
      window.removeEventListener('offline', update);
    };
  },
);

export const link: Readable<Link> = derived(
  [stateStore, lostSince, online, session],
  ([state, since, isOnline, current]): Link => {
    if (current.state === 'expired') return { state: 'expired' };
    if (!isOnline) return { state: 'offline', since: since ?? Date.now() };
    if (state === 'open') return { state: 'live' };
    if (since !== null) return { state: 'reconnecting', since };
    return { state: 'connecting' };
  },
);

// Why an operator's action cannot go out now, for its disabled button's tooltip; null while live.
// Nothing is retried behind the operator's back: the action waits for them.
export const actionsBlocked: Readable<string | null> = derived(link, (value) => {
  switch (value.state) {
    case 'live':
      return null;
    case 'expired':
      return 'Your session has expired — sign in again';
    case 'offline':
      return 'Offline: no network';
    case 'reconnecting':
      return 'Reconnecting to the server…';
    case 'connecting':
      return 'Connecting to the server…';
  }
});

export function totalSignals(value: Summary | null | undefined): number {
  return signalTotal(value);
}

// Which opening of the stream brought each event. A server that restarts numbers its events
// from the beginning again, so a consumer that keeps a last handled id needs to know that a
// lower id arrived over a newer connection.
const openingOf = new WeakMap<LiveEvent, number>();

// The opening (counted from 1 over the life of the page) that brought `event`; 0 for an event
// the stream did not bring.
export function streamOpeningOf(event: LiveEvent): number {
  return openingOf.get(event) ?? 0;
}

// The one connection and what it needs to know about itself.
interface Stream {
  source: EventSource | null;
  refs: number;
  openings: number;
  // Failed attempts since it was last open: 0 lets the browser retry, more means our own backoff.
  failures: number;
  retry: ReturnType<typeof setTimeout> | null;
}

const stream: Stream = { source: null, refs: 0, openings: 0, failures: 0, retry: null };

// Event ids only increase within one server. When the operator moves to another server, its ids
// may be lower than the ones already seen, so the old events, the last examined id and the old
// fleet's summary are dropped.
let streamServer: string | null = null;
let serverEpoch = 0;

function noteServer(): void {
  const server = getConnection().apiUrl;
  if (streamServer !== null && streamServer !== server) {
    eventsStore.set([]);
    summaryResource?.stop();
    summaryState.set(emptyResourceState());
    summaryExamined = 0;
    serverEpoch += 1;
  }
  streamServer = server;
}

function isEvent(value: unknown): value is LiveEvent {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

function receive(message: MessageEvent): void {
  let event: unknown;
  try {
    event = JSON.parse(String(message.data));
  } catch {
    return;
  }
  if (!isEvent(event)) return;
  openingOf.set(event, stream.openings);
  eventsStore.update((events) => {
    const next = [event];
    const keep = Math.min(events.length, eventLimit - 1);
    for (let i = 0; i < keep; i++) next.push(events[i]!);
    return next;
  });
}

// The first failure the browser retried itself (unless it gave up), so the page's own attempts
// count from the second.
function retryDelay(failures: number): number {
  const base = retryDelays[Math.max(0, Math.min(failures - 2, retryDelays.length - 1))]!;
  return Math.round(base * (1 - retryJitter + Math.random() * 2 * retryJitter));
}

function lost(): void {
  if (get(lostSince) === null) lostSince.set(Date.now());
  stateStore.set('closed');
}

function connect(): void {
  const connection = new EventSource(streamUrl('/api/v1/events/stream'));
  connection.onopen = () => {
    if (stream.source !== connection) return;
    stream.openings += 1;
    stream.failures = 0;
    const wasLost = get(lostSince) !== null;
    lostSince.set(null);
    stateStore.set('open');
    // Whatever happened while the stream was away may not be replayed: every shown view reloads.
    if (wasLost) resync();
  };
  connection.onmessage = (message) => {
    if (stream.source === connection) receive(message);
  };
  connection.onerror = () => {
    if (stream.source !== connection) return;
    lost();
    stream.failures += 1;
    const gaveUp = connection.readyState === EventSource.CLOSED;
    // The browser retries a dropped connection itself once; when it gave up (an error status) or
    // its retry failed too, the page takes over with backoff.
    if (!gaveUp && stream.failures === 1) return;
    connection.close();
    stream.source = null;
    // An error status may be the server refusing the page's credentials, which the stream cannot
    // say; a request can: a 401 puts the session into its expired state.
    if (gaveUp) void fetchSummary.outcome();
    scheduleRetry();
  };
  stream.source = connection;
}

function scheduleRetry(): void {
  if (stream.retry !== null || stream.refs === 0) return;
  stream.retry = setTimeout(() => {
    stream.retry = null;
    if (stream.refs > 0 && !stream.source && get(session).state === 'active') connect();
  }, retryDelay(stream.failures));
}

function openStream(): void {
  if (stream.source || stream.retry !== null) return;
  if (get(session).state !== 'active') return;
  noteServer();
  stateStore.set(get(lostSince) === null ? 'connecting' : 'closed');
  connect();
}

function closeStream(): void {
  if (stream.retry !== null) clearTimeout(stream.retry);
  stream.retry = null;
  stream.source?.close();
  stream.source = null;
}

// While the session has expired the stream rests; it opens again with the next sign-in.
session.subscribe((current) => {
  if (current.state === 'expired') {
    closeStream();
    stream.failures = 0;
  } else if (stream.refs > 0) {
    openStream();
  }
});

// Takes a reference on the one live stream; the returned function drops it (once).
export function acquireLiveStream(): () => void {
  stream.refs += 1;
  if (stream.refs === 1) openStream();
  let released = false;
  return () => {
    if (released) return;
    released = true;
    stream.refs -= 1;
    if (stream.refs === 0) {
      closeStream();
      stream.failures = 0;
      lostSince.set(null);
    }
  };
}

// The shared summary: `summary` holds the last one read (the header's counts and badges), and
// `summaryState` whether the latest read worked, so a summary that could not be read is never
// shown as a calm fleet.
const summaryState = writable<ResourceState<Summary>>(emptyResourceState());
export const summaryStatus: Readable<ResourceState<Summary>> = { subscribe: summaryState.subscribe };
export const summary: Readable<Summary | null> = derived(summaryState, (state) => state.data?.value ?? null);

let summaryRefs = 0;
let summaryResource: Poller | null = null;
let stopSummaryFeed: (() => void) | null = null;
let summaryExamined = 0;

// Replies for a server the page has since left are dropped; a failed read keeps the last summary
// and says it failed.
function summaryRefresher(): Poller {
  const epoch = serverEpoch;
  return createPoller({
    load: () => fetchSummary.outcome(),
    apply: (outcome) => {
      if (epoch === serverEpoch) summaryState.update((state) => withOutcome(state, outcome, Date.now()));
    },
    every: summaryInterval,
  });
}

function triggersRefresh(type: string): boolean {
  return (
    type.startsWith('approval.') ||
    type.startsWith('signal.') ||
    type.startsWith('execution.') ||
    type === 'health.changed'
  );
}

function examine(events: LiveEvent[]): void {
  const newest = events[0];
  if (!newest || !(newest.id > summaryExamined)) return;
  summaryExamined = newest.id;
  if (typeof newest.type === 'string' && triggersRefresh(newest.type)) summaryResource?.nudge();
}

function startSummary(): void {
  noteServer();
  summaryResource = summaryRefresher();
  summaryResource.start();
  const release = acquireLiveStream();
  const stopEvents = liveEvents.subscribe(examine);
  const stopResync = onResync(() => summaryResource?.refresh());
  const stopRecovery = recoverWhileFailing(summaryState, () => summaryResource?.refresh(), summaryRetryDelays);
  stopSummaryFeed = () => {
    stopRecovery();
    stopResync();
    stopEvents();
    release();
  };
}

function stopSummary(): void {
  summaryResource?.stop();
  summaryResource = null;
  stopSummaryFeed?.();
  stopSummaryFeed = null;
}

// Takes a reference on the summary refresher; the returned function drops it (once).
export function acquireSummary(): () => void {
  summaryRefs += 1;
  if (summaryRefs === 1) startSummary();
  let released = false;
  return () => {
    if (released) return;
    released = true;
    summaryRefs -= 1;
    if (summaryRefs === 0) stopSummary();
  };
}

// Calls `onEvent` with every event that becomes the newest of the stream and whose type `matches`,
// holding a stream reference meanwhile. Events already held when it starts do not count. The
// returned function stops it (once).
export function followLiveEvents(
  matches: (type: string) => boolean,
  onEvent: (event: LiveEvent) => void,
): () => void {
  const release = acquireLiveStream();
  let lastId: number | null = null;
  const stop = liveEvents.subscribe((events) => {
    const newest = events[0];
    // A switch of server empties the list; its ids start again from wherever that server is.
    if (!newest) {
      lastId = 0;
      return;
    }
    if (lastId === null) {
      lastId = newest.id;
      return;
    }
    if (!(newest.id > lastId)) return;
    lastId = newest.id;
    if (typeof newest.type === 'string' && matches(newest.type)) onEvent(newest);
  });
  return () => {
    stop();
    release();
  };
}

// Back to the state of a freshly loaded page.
onPageReset(() => {
  stopSummary();
  closeStream();
  Object.assign(stream, { refs: 0, openings: 0, failures: 0, retry: null });
  summaryRefs = 0;
  summaryExamined = 0;
  streamServer = null;
  serverEpoch = 0;
  eventsStore.set([]);
  stateStore.set('connecting');
  lostSince.set(null);
  summaryState.set(emptyResourceState());
});
