import { writable, type Readable } from 'svelte/store';
import { fetchSummary } from './api/inventory';
import { getConnection } from './connection';
import { streamUrl } from './request';
import { createPoller, type Poller } from './poller';
import { signalTotal, type Summary } from './records';
import { onPageReset } from './state';

// One message of the server's live event stream.
export interface LiveEvent {
  id: number;
  type: string;
  correlation_id?: string | null;
  data?: Record<string, unknown> | null;
}

export type ConnectionState = 'connecting' | 'open' | 'closed';

const eventLimit = 200;
const summaryInterval = 30_000;
// When the browser gives up on the stream (an error status, not a dropped connection), try again
// ourselves, so a proxy that briefly answers 502 does not leave the console deaf until a reload.
const reopenDelay = 5_000;

const eventsStore = writable<LiveEvent[]>([]);
const stateStore = writable<ConnectionState>('connecting');
const summaryStore = writable<Summary | null>(null);

export const liveEvents: Readable<LiveEvent[]> = { subscribe: eventsStore.subscribe };
export const connectionState: Readable<ConnectionState> = { subscribe: stateStore.subscribe };
export const summary: Readable<Summary | null> = { subscribe: summaryStore.subscribe };

export function totalSignals(value: Summary | null | undefined): number {
  return signalTotal(value);
}

let source: EventSource | null = null;
let streamRefs = 0;

// Which opening of the stream brought each event. A server that restarts numbers its events
// from the beginning again, so a consumer that keeps a last handled id needs to know that a
// lower id arrived over a newer connection.
let openings = 0;
const openingOf = new WeakMap<LiveEvent, number>();

// The opening (counted from 1 over the life of the page) that brought `event`; 0 for an event
// the stream did not bring.
export function streamOpeningOf(event: LiveEvent): number {
  return openingOf.get(event) ?? 0;
}
let reopenTimer: ReturnType<typeof setTimeout> | null = null;

let summaryRefs = 0;
let summaryPoller: Poller | null = null;
let releaseSummaryStream: (() => void) | null = null;
let stopWatchingEvents: (() => void) | null = null;
let lastExaminedId = 0;

// Event ids only increase within one server. When the operator moves to another server, its ids
// may be lower than the ones already seen, so the old events, the last examined id and the old
// fleet's summary are dropped.
let streamServer: string | null = null;
let serverEpoch = 0;

function noteServer(): void {
  const server = getConnection().apiUrl;
  if (streamServer !== null && streamServer !== server) {
    eventsStore.set([]);
    summaryStore.set(null);
    lastExaminedId = 0;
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
  openingOf.set(event, openings);
  eventsStore.update((events) => {
    const next = [event];
    const keep = Math.min(events.length, eventLimit - 1);
    for (let i = 0; i < keep; i++) next.push(events[i]!);
    return next;
  });
}

function connect(): void {
  const connection = new EventSource(streamUrl('/api/v1/events/stream'));
  connection.onopen = () => {
    if (source !== connection) return;
    openings += 1;
    stateStore.set('open');
  };
  connection.onmessage = (message) => {
    if (source === connection) receive(message);
  };
  connection.onerror = () => {
    if (source !== connection) return;
    stateStore.set('closed');
    if (connection.readyState === EventSource.CLOSED && reopenTimer === null) {
      reopenTimer = setTimeout(() => {
        reopenTimer = null;
        if (source !== connection) return;
        connection.close();
        source = null;
        // The state stays "closed" until the new connection actually opens.
        connect();
      }, reopenDelay);
    }
  };
  source = connection;
}

function openStream(): void {
  if (source) return;
  noteServer();
  stateStore.set('connecting');
  connect();
}

function closeStream(): void {
  if (reopenTimer !== null) {
    clearTimeout(reopenTimer);
    reopenTimer = null;
  }
  source?.close();
  source = null;
}

// Takes a reference on the one live stream; the returned function drops it (once).
export function acquireLiveStream(): () => void {
  streamRefs += 1;
  if (streamRefs === 1) openStream();
  let released = false;
  return () => {
    if (released) return;
    released = true;
    streamRefs -= 1;
    if (streamRefs === 0) closeStream();
  };
}

// Replies for a server the page has since left are dropped.
function summaryRefresher(): Poller {
  const epoch = serverEpoch;
  return createPoller({
    load: fetchSummary,
    apply: (value) => {
      if (value && epoch === serverEpoch) summaryStore.set(value);
    },
    // A failed refresh keeps the last summary; the next tick or relevant event tries again.
    onError: () => {},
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
  if (!newest || !(newest.id > lastExaminedId)) return;
  lastExaminedId = newest.id;
  if (typeof newest.type === 'string' && triggersRefresh(newest.type)) summaryPoller?.nudge();
}

function startSummary(): void {
  noteServer();
  summaryPoller = summaryRefresher();
  summaryPoller.start();
  releaseSummaryStream = acquireLiveStream();
  stopWatchingEvents = liveEvents.subscribe(examine);
}

function stopSummary(): void {
  summaryPoller?.stop();
  summaryPoller = null;
  releaseSummaryStream?.();
  releaseSummaryStream = null;
  stopWatchingEvents?.();
  stopWatchingEvents = null;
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
  streamRefs = 0;
  summaryRefs = 0;
  lastExaminedId = 0;
  streamServer = null;
  serverEpoch = 0;
  eventsStore.set([]);
  stateStore.set('connecting');
  summaryStore.set(null);
});
