import { writable, type Readable } from 'svelte/store';
import { fetchSummary } from './api/inventory';
import { getConnection, streamUrl } from './connection';
import { signalTotal, type Summary } from './records';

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
let reopenTimer: ReturnType<typeof setTimeout> | null = null;

let summaryRefs = 0;
let summaryTimer: ReturnType<typeof setInterval> | null = null;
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
    if (source === connection) stateStore.set('open');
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

function refreshSummary(): void {
  const epoch = serverEpoch;
  fetchSummary().then(
    (value) => {
      if (value && epoch === serverEpoch) summaryStore.set(value);
    },
    () => {
      // The next tick or relevant event tries again.
    },
  );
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
  if (typeof newest.type === 'string' && triggersRefresh(newest.type)) refreshSummary();
}

function startSummary(): void {
  noteServer();
  refreshSummary();
  summaryTimer = setInterval(refreshSummary, summaryInterval);
  releaseSummaryStream = acquireLiveStream();
  stopWatchingEvents = liveEvents.subscribe(examine);
}

function stopSummary(): void {
  if (summaryTimer !== null) clearInterval(summaryTimer);
  summaryTimer = null;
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

// Only for tests: back to the state of a freshly loaded page.
export function resetLiveForTests(): void {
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
}
