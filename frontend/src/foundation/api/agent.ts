import type { ChatMessage, ChatSession, PlanStep, Question } from '../records';
import { apiFetch } from '../connection';
import { changeStatus, getList, segment, type Change } from './client';

export function fetchSessions(): Promise<ChatSession[]> {
  return getList('/agent/sessions', 'sessions');
}

export function fetchSessionMessages(sessionId: string): Promise<ChatMessage[]> {
  return getList(`/agent/sessions/${segment(sessionId)}`, 'messages');
}

export function removeSession(sessionId: string): Promise<Change<null>> {
  return changeStatus(`/agent/sessions/${segment(sessionId)}`, { method: 'DELETE' });
}

export function fetchPlan(sessionId: string): Promise<PlanStep[]> {
  return getList(`/agent/sessions/${segment(sessionId)}/plan`, 'steps');
}

export function fetchQuestions(sessionId: string): Promise<Question[]> {
  return getList(`/agent/sessions/${segment(sessionId)}/questions`, 'questions');
}

export function answerQuestion(sessionId: string, questionId: string, answer: string): Promise<Change<null>> {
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

async function readChatStream(
  response: Response,
  onEvent: (event: StreamEvent) => void,
  onError: (message: string) => void,
): Promise<void> {
  if (!response.ok) {
    onError(`HTTP ${response.status}`);
    return;
  }
  const reader = response.body?.getReader();
  if (!reader) {
    onError('no response body');
    return;
  }
  const decoder = new TextDecoder();
  let pending = '';
  for (;;) {
    const { done, value } = await reader.read();
    if (done) break;
    pending += decoder.decode(value, { stream: true });
    let end = pending.indexOf('\n');
    while (end >= 0) {
      handleLine(pending.slice(0, end), onEvent);
      pending = pending.slice(end + 1);
      end = pending.indexOf('\n');
    }
  }
  // Text after the last line feed is an unfinished line: it is dropped.
}

// Posts a chat message and reads the streamed reply. Returns the abort handle at once; onDone is
// always called last, once, however the stream ends.
export function streamChat(
  message: string,
  sessionId: string | null | undefined,
  onEvent: (event: StreamEvent) => void,
  onError: (message: string) => void,
  onDone: () => void,
): ChatStreamHandle {
  const controller = new AbortController();
  const body: Record<string, string> = { message };
  if (sessionId) body.session_id = sessionId;
  void (async () => {
    try {
      const response = await apiFetch('/agent/chat', {
        method: 'POST',
        body: JSON.stringify(body),
        signal: controller.signal,
      });
      await readChatStream(response, onEvent, onError);
    } catch (error) {
      onError(failureMessage(error));
    } finally {
      onDone();
    }
  })();
  return controller;
}
