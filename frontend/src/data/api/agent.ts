import type { ChatMessage, ChatSession, PlanStep, Question } from '../records';
import { apiFetch } from '../request';
import type { Failure, Outcome } from '../outcome';
import { sessionRefused } from '../session';
import { changeStatus, listOperation, refusal, segment } from './client';

export const fetchSessions = listOperation<ChatSession>(() => ({ path: '/agent/sessions', key: 'sessions' }));

export const fetchSessionMessages = listOperation<ChatMessage, [string]>((sessionId) => ({
  path: `/agent/sessions/${segment(sessionId)}`,
  key: 'messages',
}));

export function removeSession(sessionId: string): Promise<Outcome<null>> {
  return changeStatus(`/agent/sessions/${segment(sessionId)}`, { method: 'DELETE' });
}

export const fetchPlan = listOperation<PlanStep, [string]>((sessionId) => ({
  path: `/agent/sessions/${segment(sessionId)}/plan`,
  key: 'steps',
}));

export const fetchQuestions = listOperation<Question, [string]>((sessionId) => ({
  path: `/agent/sessions/${segment(sessionId)}/questions`,
  key: 'questions',
}));

export function answerQuestion(
  sessionId: string,
  questionId: string,
  answer: string,
): Promise<Outcome<null>> {
  return changeStatus(`/agent/sessions/${segment(sessionId)}/questions/${segment(questionId)}/answer`, {
    method: 'POST',
    body: { answer },
  });
}

// One event of the chat reply stream.
export interface StreamEvent {
  type: string;
  data?: unknown;
  session_id?: string | null;
}

export interface ChatStreamHandle {
  abort(): void;
}

// Why a reply did not arrive whole: the server refused the message (with its status and reason),
// the request or the reply was cut off (`midway` once part of the reply had come), or the reply
// was no event stream at all. A stream stopped through its handle reports nothing.
export type ChatStreamFailure = Failure & { midway?: boolean };

export interface ChatStreamCallbacks {
  onEvent(event: StreamEvent): void;
  onFailure(failure: ChatStreamFailure): void;
  // Always called last, once, however the stream ended.
  onDone(): void;
}

// DOMException (an abort) is not an Error in every engine, so read the fields directly.
function failureMessage(error: unknown): string {
  if (typeof error === 'object' && error !== null) {
    const { message, name } = error as { message?: unknown; name?: unknown };
    if (typeof message === 'string' && message) return message;
    if (typeof name === 'string' && name) return name;
  }
  return String(error);
}

function handleLine(line: string, onEvent: (event: StreamEvent) => void): void {
  if (!line.startsWith('data: ')) return;
  let event: unknown;
  try {
    event = JSON.parse(line.slice(6));
  } catch {
    return;
  }
  if (typeof event === 'object' && event !== null && !Array.isArray(event)) onEvent(event as StreamEvent);
}

// A reply that arrives faster than it is read (a fast server, a long answer) would otherwise be
// handled in one long task of the page's single thread, with nothing drawn until its end: the
// reader gives the page a frame whenever it has worked for a few milliseconds or handed on a
// fair amount of text, so each frame draws a bounded piece. A hidden page draws no frames, so
// there it only lets other tasks run.
const readingSlice = 8;
const sliceText = 8_192;
const frameWait = 100;

function nextTurn(): Promise<void> {
  return new Promise((resolve) => {
    if (typeof requestAnimationFrame === 'function' && document.visibilityState === 'visible') {
      let settled = false;
      const go = () => {
        if (settled) return;
        settled = true;
        clearTimeout(fallback);
        resolve();
      };
      // The frame is drawn right after its callbacks; reading goes on in the task after that.
      requestAnimationFrame(() => setTimeout(go, 0));
      const fallback = setTimeout(go, frameWait);
      return;
    }
    const channel = new MessageChannel();
    channel.port1.onmessage = () => {
      channel.port1.close();
      resolve();
    };
    channel.port2.postMessage(null);
  });
}

async function readChatStream(
  response: Response,
  signal: AbortSignal,
  onEvent: (event: StreamEvent) => void,
): Promise<void> {
  const reader = response.body!.getReader();
  const decoder = new TextDecoder();
  let pending = '';
  let sliceStart = performance.now();
  let sliceLength = 0;
  for (;;) {
    const { done, value } = await reader.read();
    if (done) break;
    pending += decoder.decode(value, { stream: true });
    let start = 0;
    let end = pending.indexOf('\n');
    while (end >= 0) {
      handleLine(pending.slice(start, end), onEvent);
      sliceLength += end - start;
      start = end + 1;
      if (sliceLength > sliceText || performance.now() - sliceStart > readingSlice) {
        await nextTurn();
        // Lines already read are not handed on once the stream is stopped.
        signal.throwIfAborted();
        sliceStart = performance.now();
        sliceLength = 0;
      }
      end = pending.indexOf('\n', start);
    }
    pending = pending.slice(start);
  }
  // Text after the last line feed is an unfinished line: it is dropped.
}

function post(message: string, sessionId: string | null | undefined, signal: AbortSignal): Promise<Response> {
  const body: Record<string, string> = { message };
  if (sessionId) body.session_id = sessionId;
  return apiFetch('/agent/chat', { method: 'POST', body: JSON.stringify(body), signal });
}

// Posts a chat message and reads the streamed reply. Returns the abort handle at once. A reply
// stays open as long as the agent works, so no deadline applies. A 401 goes to the session
// first, which may renew a sign-on's access token once; the message is then posted again, since
// the server took nothing from the refused one.
export function streamChat(
  message: string,
  sessionId: string | null | undefined,
  callbacks: ChatStreamCallbacks,
): ChatStreamHandle {
  const controller = new AbortController();
  void (async () => {
    let started = false;
    try {
      let response = await post(message, sessionId, controller.signal);
      if (response.status === 401 && (await sessionRefused()))
        response = await post(message, sessionId, controller.signal);
      if (!response.ok) {
        callbacks.onFailure(refusal(response, await response.text().catch(() => '')));
        return;
      }
      if (!response.body) {
        callbacks.onFailure({ kind: 'unreadable', reason: 'no response body' });
        return;
      }
      started = true;
      await readChatStream(response, controller.signal, callbacks.onEvent);
    } catch (error) {
      if (!controller.signal.aborted)
        callbacks.onFailure({
          kind: 'no-reply',
          reason: failureMessage(error),
          timedOut: false,
          midway: started,
        });
    } finally {
      callbacks.onDone();
    }
  })();
  return controller;
}
