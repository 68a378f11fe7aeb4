import type { Readable } from 'svelte/store';
import {
  fetchSessionMessages,
  fetchSessions,
  removeSession,
  streamChat,
  type ChatStreamFailure,
  type ChatStreamHandle,
  type StreamEvent,
} from '../api';
import { describeFailure, type Outcome } from '../outcome';
import { createPoller, type Poller } from '../poller';
import type { ChatMessage, ChatSession } from '../records';
import { emptyResourceState, loadedState, withOutcome, type ResourceState } from '../resource';
import { onPageReset, pageStore, readonly } from '../state';
import { argsOf, errorText } from './calls';
import { EntryReader } from './entries';
import { randomId } from './ids';
import { mergeConversation, type Exchange } from './merge';
import { extractPendingApprovals } from './pending';
import type { ChatEntry, ToolCall } from './types';

// The one chat store of the page: the overview, the chat view, the drawer and the task panel all
// read these. Every value is kept in a module variable as well, so the stream's per-event checks
// do not subscribe to a store ten thousand times a reply.

const sessionsStore = pageStore<ChatSession[]>(() => []);
const sessionsStateStore = pageStore<ResourceState<ChatSession[]>>(() => emptyResourceState());
const currentStore = pageStore<string | null>(() => null);
const streamingStore = pageStore(() => false);
const messagesStore = pageStore<ChatEntry[]>(() => []);
const errorStore = pageStore<string | null>(() => null);
const conversationStore = pageStore<ResourceState<true>>(() => loadedState(true));

// The server's session list, in its order: the last one read (a failed read keeps it).
export const sessions: Readable<ChatSession[]> = readonly(sessionsStore);
// Whether that list could be read, and when.
export const sessionsState: Readable<ResourceState<ChatSession[]>> = readonly(sessionsStateStore);
// The open session; null is a new conversation the server has not named yet.
export const currentSession: Readable<string | null> = readonly(currentStore);
// A reply for the open session is being streamed.
export const streaming: Readable<boolean> = readonly(streamingStore);
// The open conversation as displayed.
export const messages: Readable<ChatEntry[]> = readonly(messagesStore);
// The agent's own last error in the open conversation.
export const error: Readable<string | null> = readonly(errorStore);
// Whether the open session's stored messages could be read, and when they last were.
export const conversation: Readable<ResourceState<true>> = readonly(conversationStore);

let current: string | null = null;
let isStreaming = false;
let entries: ChatEntry[] = [];
// The open session's stored messages as last read; null until one reading has come.
let stored: ChatEntry[] | null = null;
let reader = new EntryReader();

// A stream and the exchange it fills. Keyed by the session the reply belongs to; a new
// conversation's stream is kept under null until the server names its session.
interface Stream {
  key: string | null;
  exchange: Exchange;
  handle: ChatStreamHandle | null;
}
const exchanges = new Map<string | null, Stream[]>();

function streamsOf(key: string | null): Stream[] {
  return exchanges.get(key) ?? [];
}

// Keeps the streams of `key` that pass `keep`; a key left with none goes.
function keepStreams(key: string | null, keep: (stream: Stream) => boolean): void {
  const left = streamsOf(key).filter(keep);
  if (left.length > 0) exchanges.set(key, left);
  else exchanges.delete(key);
}

function running(key: string | null): Stream | undefined {
  return streamsOf(key).find((stream) => stream.exchange.status === 'streaming');
}

function setCurrent(id: string | null): void {
  current = id;
  currentStore.set(id);
}

function setStreaming(value: boolean): void {
  if (value === isStreaming) return;
  isStreaming = value;
  streamingStore.set(value);
}

function sameList(a: readonly ChatEntry[], b: readonly ChatEntry[]): boolean {
  return a.length === b.length && a.every((entry, i) => entry === b[i]);
}

// The open conversation from what was read and what this page sent.
function publish(): void {
  const own = streamsOf(current);
  const { entries: next, settled } = mergeConversation(
    stored,
    own.map((stream) => stream.exchange),
  );
  if (settled.length > 0) keepStreams(current, (stream) => !settled.includes(stream.exchange));
  if (!sameList(next, entries)) {
    entries = next;
    messagesStore.set(next);
  }
  setStreaming(running(current) !== undefined);
}

// Replies come back out of order when the list is asked for twice; only the newest applies.
let sessionsRequest = 0;

export async function refreshSessions(): Promise<void> {
  const own = ++sessionsRequest;
  sessionsStateStore.update((state) => ({ ...state, loading: true }));
  const outcome = await fetchSessions.outcome();
  if (own !== sessionsRequest) return;
  sessionsStateStore.update((state) => withOutcome(state, outcome, Date.now()));
  if (outcome.ok) sessionsStore.set(outcome.value);
}

// Polling the open session, so a reply written elsewhere (a decision, another window) shows up.
const pollEvery = 3_000;
let sessionPoll: { id: string; poller: Poller } | null = null;
const skipped = Symbol('skipped');

function stopPolling(): void {
  sessionPoll?.poller.stop();
  sessionPoll = null;
}

function takeReading(outcome: Outcome<ChatMessage[]>): void {
  if (!outcome.ok) {
    // What was shown stays, marked with its time; the next poll tries again.
    conversationStore.update((state) => ({ ...state, failure: outcome.failure, loading: false }));
    return;
  }
  conversationStore.set(loadedState(true));
  stored = reader.read(outcome.value);
  publish();
}

// `opening` makes the first load the one that shows the session, at once, even while a reply of
// that session streams (its exchange keeps its place). Otherwise the first look is one interval
// away, and no poll goes out while a reply streams.
function startPolling(id: string, opening: boolean): void {
  stopPolling();
  let loads = 0;
  const isMine = () => sessionPoll?.poller === poller;
  const poller: Poller = createPoller<typeof skipped | { outcome: Outcome<ChatMessage[]>; first: boolean }>({
    load: async () => {
      loads += 1;
      const first = opening && loads === 1;
      if (loads === 1 && !opening) return skipped;
      if ((!first && isStreaming) || !isMine() || current !== id) return skipped;
      conversationStore.update((state) => ({ ...state, loading: true }));
      return { outcome: await fetchSessionMessages.outcome(id), first };
    },
    apply: (loaded) => {
      // Something may have started streaming, or another session opened, while it was asked for.
      if (loaded === skipped || !isMine() || current !== id) return;
      if (isStreaming && !loaded.first) return;
      takeReading(loaded.outcome);
    },
    every: pollEvery,
  });
  sessionPoll = { id, poller };
  poller.start();
}

// Loads the open session's messages again now (Retry).
export function reloadConversation(): void {
  sessionPoll?.poller.refresh();
}

export function openSession(id: string): void {
  if (id !== current) {
    stored = null;
    reader = new EntryReader();
    conversationStore.set(emptyResourceState());
    errorStore.set(null);
  }
  setCurrent(id);
  // A stream still running for this session is shown again with what was read; one of another
  // session goes on in the background.
  publish();
  startPolling(id, true);
}

function endStream(stream: Stream, status: 'stopped' | 'failed', failure?: ChatStreamFailure): void {
  const exchange = stream.exchange;
  exchange.status = status;
  const reason = failure ? failureText(failure) : undefined;
  exchange.reply = { ...exchange.reply, state: status, ...(reason ? { failure: reason } : {}) };
  if (status === 'failed') exchange.user = { ...exchange.user, state: 'failed', failure: reason };
}

// The failure in the operator's words: what went wrong with the message and, where the server
// said, why.
function failureText(failure: ChatStreamFailure): string {
  if (failure.kind === 'no-reply')
    return failure.midway
      ? 'The connection to the server was lost during the reply'
      : 'No reply from the server';
  return describeFailure(failure);
}

// Stops the open conversation's reply; what came of it so far stays, marked as stopped.
export function stopStreaming(): void {
  const stream = running(current);
  if (!stream) return;
  endStream(stream, 'stopped');
  stream.handle?.abort();
  publish();
}

export function newChat(): void {
  stopStreaming();
  stopPolling();
  // A new conversation that was never named keeps nothing.
  exchanges.delete(null);
  setCurrent(null);
  stored = null;
  reader = new EntryReader();
  conversationStore.set(loadedState(true));
  errorStore.set(null);
  publish();
}

// Deletes the session on the server; the open conversation is cleared when it was the one.
export async function deleteSession(id: string): Promise<Outcome<null>> {
  const outcome = await removeSession(id);
  if (!outcome.ok) return outcome;
  if (id === current) newChat();
  for (const stream of streamsOf(id)) stream.handle?.abort();
  exchanges.delete(id);
  await refreshSessions();
  return outcome;
}

function entry(role: 'user' | 'assistant', text: string, extra: Partial<ChatEntry> = {}): ChatEntry {
  return { id: randomId(), role, text, tools: [], pendingApprovals: [], ...extra };
}

function isObject(value: unknown): value is Record<string, unknown> {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

// Sends the operator's text (trimmed, not empty; the callers check) and streams the reply into a
// new assistant entry. One reply per session at a time: while one streams, nothing is sent.
export function sendMessage(text: string): boolean {
  const origin = current;
  if (running(origin)) return false;
  errorStore.set(null);
  const now = new Date().toISOString();
  const stream: Stream = {
    key: origin,
    handle: null,
    exchange: {
      user: entry('user', text, { at: now, state: undefined }),
      reply: entry('assistant', '', { state: 'streaming' }),
      after: origin === null ? 0 : (stored?.length ?? 0),
      status: 'streaming',
    },
  };
  exchanges.set(origin, [...streamsOf(origin), stream]);
  publish();

  const calls = new Map<string, ToolCall>();
  const isOpen = () => current === stream.key;
  const live = () => stream.exchange.status === 'streaming';

  function changeReply(change: (reply: ChatEntry) => ChatEntry): void {
    stream.exchange.reply = change(stream.exchange.reply);
    if (isOpen()) publish();
  }

  function moveTo(key: string): void {
    const before = stream.key;
    if (before === key) return;
    keepStreams(before, (other) => other !== stream);
    stream.key = key;
    exchanges.set(key, [...streamsOf(key), stream]);
  }

  function onSession(data: unknown): void {
    if (typeof data !== 'string' || !data) return;
    const wasOpen = current === origin && stream.key === origin;
    moveTo(data);
    // The server named the new conversation: it is the open one now.
    if (wasOpen && current !== data) setCurrent(data);
    if (isOpen()) publish();
  }

  function onToolUse(data: unknown): void {
    if (!isObject(data)) return;
    const id = typeof data.id === 'string' && data.id ? data.id : randomId();
    const call: ToolCall = { id, type: 'tool_use', name: typeof data.name === 'string' ? data.name : '' };
    const args = argsOf(data.args);
    if (args) call.args = args;
    calls.set(id, call);
    changeReply((reply) => {
      // A repeated use of the same id replaces the call in its place.
      const at = reply.tools.findIndex((tool) => tool.id === id);
      const tools = at < 0 ? [...reply.tools, call] : reply.tools.map((tool, i) => (i === at ? call : tool));
      return { ...reply, tools };
    });
  }

  function onToolResult(data: unknown): void {
    if (!isObject(data) || typeof data.id !== 'string') return;
    const use = calls.get(data.id);
    if (!use) return;
    const done: ToolCall = { ...use, type: 'tool_result' };
    delete done.result;
    delete done.error;
    if (data.result !== undefined && data.result !== null) done.result = data.result;
    const failure = errorText(data.error);
    if (failure !== undefined) done.error = failure;
    calls.set(done.id, done);
    changeReply((reply) => ({
      ...reply,
      tools: reply.tools.map((tool) => (tool.id === done.id ? done : tool)),
    }));
  }

  function onEvent(event: StreamEvent): void {
    // A stopped reply takes nothing more.
    if (!live()) return;
    if (event.type === 'session') {
      onSession(event.data);
      return;
    }
    const { data } = event;
    switch (event.type) {
      case 'tool_use':
        onToolUse(data);
        break;
      case 'tool_result':
        onToolResult(data);
        break;
      case 'text_delta':
        if (typeof data === 'string' && data) changeReply((reply) => ({ ...reply, text: reply.text + data }));
        break;
      case 'text':
        if (typeof data === 'string') changeReply((reply) => ({ ...reply, text: data }));
        break;
      case 'done': {
        stream.exchange.status = 'done';
        changeReply((reply) => {
          const next: ChatEntry = { ...reply, pendingApprovals: extractPendingApprovals(reply.tools) };
          next.at = new Date().toISOString();
          delete next.state;
          return next;
        });
        const named =
          isObject(data) && typeof data.session_id === 'string' ? data.session_id : event.session_id;
        if (typeof named === 'string' && named && current === named) startPolling(named, false);
        break;
      }
      case 'error':
        if (isOpen()) errorStore.set(typeof data === 'string' ? data : JSON.stringify(data ?? null));
        break;
      default:
        // Event types this console does not know are skipped.
        break;
    }
  }

  function onFailure(failure: ChatStreamFailure): void {
    if (!live()) return;
    endStream(stream, 'failed', failure);
    if (isOpen()) publish();
  }

  function onDone(): void {
    // A body that ended without "done" is a reply cut short.
    if (live()) {
      stream.exchange.status = 'done';
      stream.exchange.reply = { ...stream.exchange.reply, pendingApprovals: [] };
      delete stream.exchange.reply.state;
    }
    stream.handle = null;
    if (isOpen()) publish();
    void refreshSessions();
  }

  stream.handle = streamChat(text, origin, { onEvent, onFailure, onDone });
  return true;
}

// Sends a failed message again: it leaves the conversation and goes out as a new one.
export function retryMessage(entryId: string): boolean {
  const failed = streamsOf(current).find(
    (stream) => stream.exchange.status === 'failed' && stream.exchange.user.id === entryId,
  );
  if (!failed || running(current)) return false;
  keepStreams(current, (stream) => stream !== failed);
  publish();
  return sendMessage(failed.exchange.user.text);
}

onPageReset(() => {
  for (const list of exchanges.values()) for (const stream of list) stream.handle?.abort();
  exchanges.clear();
  stopPolling();
  sessionsRequest = 0;
  current = null;
  isStreaming = false;
  entries = [];
  stored = null;
  reader = new EntryReader();
});
