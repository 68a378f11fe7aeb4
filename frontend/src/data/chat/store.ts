import type { Readable } from 'svelte/store';
import {
  fetchSessionMessages,
  fetchSessions,
  removeSession,
  streamChat,
  type ChatStreamHandle,
  type StreamEvent,
} from '../api';
import { createPoller, type Poller } from '../poller';
import type { ChatSession } from '../records';
import { onPageReset, pageStore, readonly } from '../state';
import { argsOf, errorText } from './calls';
import { StreamControllers } from './controllers';
import { toChatEntries } from './entries';
import { randomId } from './ids';
import { extractPendingApprovals } from './pending';
import type { ChatEntry, ToolCall } from './types';

// The one chat store of the page: the overview, the chat view, the drawer and the task panel all
// read these. Every value is kept in a module variable as well, so the stream's per-event checks
// do not subscribe to a store ten thousand times a reply.

const sessionsStore = pageStore<ChatSession[]>(() => []);
const currentStore = pageStore<string | null>(() => null);
const streamingStore = pageStore(() => false);
const messagesStore = pageStore<ChatEntry[]>(() => []);
const errorStore = pageStore<string | null>(() => null);

// The server's session list, in its order.
export const sessions: Readable<ChatSession[]> = readonly(sessionsStore);
// The open session; null is a new conversation the server has not named yet.
export const currentSession: Readable<string | null> = readonly(currentStore);
// A reply for the open session is being streamed.
export const streaming: Readable<boolean> = readonly(streamingStore);
// The open conversation as displayed.
export const messages: Readable<ChatEntry[]> = readonly(messagesStore);
// The last error of the open conversation.
export const error: Readable<string | null> = readonly(errorStore);

let current: string | null = null;
let isStreaming = false;
let entries: ChatEntry[] = [];

function setCurrent(id: string | null): void {
  current = id;
  currentStore.set(id);
}

function setStreaming(value: boolean): void {
  isStreaming = value;
  streamingStore.set(value);
}

function setEntries(next: ChatEntry[]): void {
  entries = next;
  messagesStore.set(next);
}

// Changes the last entry when it is the assistant's reply; anything else is left alone.
function updateReply(change: (entry: ChatEntry) => ChatEntry): void {
  const last = entries[entries.length - 1];
  if (!last || last.role !== 'assistant') return;
  const next = entries.slice(0, -1);
  next.push(change(last));
  setEntries(next);
}

const controllers = new StreamControllers();

// Replies come back out of order when the list is asked for twice; only the newest applies.
let sessionsRequest = 0;

export async function refreshSessions(): Promise<void> {
  const own = ++sessionsRequest;
  try {
    const list = await fetchSessions();
    if (own === sessionsRequest) sessionsStore.set(list);
  } catch {
    // No reply: the list stays as it was.
  }
}

// Polling the open session, so a reply written elsewhere (a decision, another window) shows up.
const pollEvery = 3_000;
let sessionPoll: { id: string; poller: Poller } | null = null;
const skipped = Symbol('skipped');

function stopPolling(): void {
  sessionPoll?.poller.stop();
  sessionPoll = null;
}

// `opening` makes the first load the one that shows the session, at once; a session that gets no
// answer then is not polled. Otherwise the first look is one interval away.
function startPolling(id: string, opening: boolean): void {
  stopPolling();
  let loads = 0;
  const isMine = () => sessionPoll?.poller === poller;
  const poller: Poller = createPoller<typeof skipped | ChatEntry[]>({
    load: async () => {
      loads += 1;
      if (loads === 1 && !opening) return skipped;
      // A reply being streamed is never overwritten by a poll.
      if (isStreaming || !isMine() || current !== id) return skipped;
      return toChatEntries(await fetchSessionMessages(id));
    },
    apply: (loaded) => {
      // Something may have started streaming, or another session opened, while it was asked for.
      if (loaded === skipped || isStreaming || !isMine() || current !== id) return;
      setEntries(loaded);
    },
    // Only the opening load that gets no answer ends the polling; later ones just try again.
    onError: () => {
      if (opening && loads === 1 && isMine()) stopPolling();
    },
    every: pollEvery,
  });
  sessionPoll = { id, poller };
  poller.start();
}

export function openSession(id: string): void {
  setCurrent(id);
  // A stream still running for some session goes on in the background; its events apply again
  // whenever its session is the open one.
  setStreaming(false);
  startPolling(id, true);
}

export function stopStreaming(): void {
  const handle = controllers.of(current);
  if (!handle) return;
  handle.abort();
  controllers.release(current, handle);
  setStreaming(false);
}

export function newChat(): void {
  stopStreaming();
  stopPolling();
  setCurrent(null);
  setEntries([]);
  errorStore.set(null);
  setStreaming(false);
}

// True when the server deleted it; a refusal or no reply changes nothing.
export async function deleteSession(id: string): Promise<boolean> {
  let deleted = false;
  try {
    deleted = (await removeSession(id)).ok;
  } catch {
    deleted = false;
  }
  if (!deleted) return false;
  if (id === current) newChat();
  await refreshSessions();
  return true;
}

function entry(role: 'user' | 'assistant', text: string): ChatEntry {
  return { id: randomId(), role, text, tools: [], pendingApprovals: [] };
}

function isObject(value: unknown): value is Record<string, unknown> {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

// Sends the operator's text (trimmed, not empty; the callers check) and streams the reply into a
// new assistant entry.
export function sendMessage(text: string): void {
  errorStore.set(null);
  setStreaming(true);
  setEntries([...entries, entry('user', text), entry('assistant', '')]);

  const calls = new Map<string, ToolCall>();
  const origin = current;
  // The session this reply belongs to, once the server names it.
  let own: string | null = origin;
  let handle: ChatStreamHandle | null = null;
  let completed = false;

  const isOpen = () => current === own;

  function onSession(data: unknown): void {
    if (typeof data !== 'string' || !data) return;
    const previous = own;
    own = data;
    if (handle) controllers.bind(previous, data, handle);
    if (current === origin) setCurrent(data);
  }

  function onToolUse(data: unknown): void {
    if (!isObject(data)) return;
    const id = typeof data.id === 'string' && data.id ? data.id : randomId();
    const call: ToolCall = { id, type: 'tool_use', name: typeof data.name === 'string' ? data.name : '' };
    const args = argsOf(data.args);
    if (args) call.args = args;
    calls.set(id, call);
    updateReply((reply) => {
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
    updateReply((reply) => ({
      ...reply,
      tools: reply.tools.map((tool) => (tool.id === done.id ? done : tool)),
    }));
  }

  function onEvent(event: StreamEvent): void {
    if (event.type === 'session') {
      onSession(event.data);
      return;
    }
    // A background stream never writes into the conversation that is open now.
    if (!isOpen()) return;
    const { data } = event;
    switch (event.type) {
      case 'tool_use':
        onToolUse(data);
        break;
      case 'tool_result':
        onToolResult(data);
        break;
      case 'text_delta':
        if (typeof data === 'string' && data) updateReply((reply) => ({ ...reply, text: reply.text + data }));
        break;
      case 'text':
        if (typeof data === 'string') updateReply((reply) => ({ ...reply, text: data }));
        break;
      case 'done': {
        updateReply((reply) => ({ ...reply, pendingApprovals: extractPendingApprovals(reply.tools) }));
        const named =
          isObject(data) && typeof data.session_id === 'string' ? data.session_id : event.session_id;
        if (typeof named === 'string' && named) startPolling(named, false);
        break;
      }
      case 'error':
        errorStore.set(typeof data === 'string' ? data : JSON.stringify(data ?? null));
        break;
      default:
        // Event types this console does not know are skipped.
        break;
    }
  }

  function onError(message: string): void {
    if (isOpen()) errorStore.set(message);
  }

  function onDone(): void {
    completed = true;
    // A newer reply of the same session may be streaming by now; it keeps `streaming` its own.
    const newer = controllers.of(own);
    if (isOpen() && (newer === null || newer === handle)) setStreaming(false);
    if (handle) controllers.release(own, handle);
    void refreshSessions();
  }

  handle = streamChat(text, origin, onEvent, onError, onDone);
  // A request that failed before it was sent has completed already and holds nothing.
  if (!completed) controllers.hold(origin, handle);
}

onPageReset(() => {
  controllers.abortAll();
  stopPolling();
  sessionsRequest = 0;
  current = null;
  isStreaming = false;
  entries = [];
});
