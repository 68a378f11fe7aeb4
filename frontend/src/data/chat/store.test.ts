import { get } from 'svelte/store';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { ChatMessage } from '../records';
import { FakeServer } from '../../../tests/support/fakeChatServer';
import {
  currentSession,
  deleteSession,
  error,
  messages,
  newChat,
  openSession,
  sendMessage,
  sessions,
  stopStreaming,
  streaming,
} from './store';

let server: FakeServer;
beforeEach(() => {
  server = new FakeServer().install();
});
afterEach(() => vi.useRealTimers());

const texts = () => get(messages).map((m) => `${m.role}:${m.text}`);
const stored = (...pairs: Array<[string, string]>): ChatMessage[] =>
  pairs.map(([role, text], i) => ({ id: `m${i}`, role, content: text }));
const flush = () => vi.waitFor(() => undefined);

describe('conversations and their streams', () => {
  it('names a new conversation from its "session" event and keeps streaming into it', async () => {
    server.sessions = [{ id: 's1', title: 'Restart nginx', status: 'running' }];
    sendMessage('restart nginx');
    expect(get(currentSession)).toBeNull();
    expect(get(streaming)).toBe(true);
    expect(texts()).toEqual(['user:restart nginx', 'assistant:']);

    const reply = server.replies[0]!;
    reply.events({ type: 'session', data: 's1' }, { type: 'text_delta', data: 'On it.' });
    await vi.waitFor(() => expect(get(currentSession)).toBe('s1'));
    await vi.waitFor(() => expect(texts()[1]).toBe('assistant:On it.'));

    reply.events({ type: 'done', data: { session_id: 's1' } });
    reply.end();
    await vi.waitFor(() => expect(get(streaming)).toBe(false));
    await vi.waitFor(() => expect(get(sessions).map((s) => s.id)).toEqual(['s1']));
  });

  it('sends the open session with the next message', async () => {
    server.stored.set('s9', stored(['user', 'hi']));
    openSession('s9');
    await vi.waitFor(() => expect(texts()).toEqual(['user:hi']));
    sendMessage('again');
    expect(server.replies[0]!.body).toEqual({ message: 'again', session_id: 's9' });
  });

  it('leaves a stream running when another session opens, and drops its events from view', async () => {
    sendMessage('first task');
    const first = server.replies[0]!;
    first.events({ type: 'session', data: 's1' }, { type: 'text_delta', data: 'Working' });
    await vi.waitFor(() => expect(texts()[1]).toBe('assistant:Working'));

    server.stored.set('s2', stored(['user', 'other'], ['assistant', 'Other reply']));
    openSession('s2');
    expect(get(streaming)).toBe(false);
    await vi.waitFor(() => expect(texts()).toEqual(['user:other', 'assistant:Other reply']));

    first.events({ type: 'text_delta', data: ' on it' }, { type: 'error', data: 'late' });
    first.events({ type: 'done', data: { session_id: 's1' } });
    first.end();
    await vi.waitFor(() => expect(first.aborted).toBe(false));
    await flush();
    expect(texts()).toEqual(['user:other', 'assistant:Other reply']);
    expect(get(error)).toBeNull();
    expect(get(currentSession)).toBe('s2');
  });

  it('does not move to a new session named after the operator opened another one', async () => {
    sendMessage('new task');
    openSession('s2');
    server.replies[0]!.events({ type: 'session', data: 's1' }, { type: 'text_delta', data: 'hidden' });
    await flush();
    expect(get(currentSession)).toBe('s2');
    expect(texts().join()).not.toContain('hidden');
  });

  it('Stop aborts the open stream at once, keeps the partial reply and shows why', async () => {
    sendMessage('long one');
    const reply = server.replies[0]!;
    reply.events({ type: 'session', data: 's1' }, { type: 'text_delta', data: 'Part of it' });
    await vi.waitFor(() => expect(texts()[1]).toBe('assistant:Part of it'));

    stopStreaming();
    expect(get(streaming)).toBe(false);
    expect(reply.aborted).toBe(true);
    await vi.waitFor(() => expect(get(error)).toBe('The operation was aborted.'));
    expect(texts()).toEqual(['user:long one', 'assistant:Part of it']);
  });

  it('Stop before the session is named aborts the stream in the slot', async () => {
    sendMessage('quick');
    stopStreaming();
    expect(server.replies[0]!.aborted).toBe(true);
    await vi.waitFor(() => expect(get(error)).toBe('The operation was aborted.'));
  });

  it('an older stream of a session ending does not take the newer one with it', async () => {
    server.stored.set('s1', []);
    openSession('s1');
    sendMessage('one');
    const older = server.replies[0]!;
    // The operator re-opens the session and sends again while the first reply still runs.
    openSession('s1');
    sendMessage('two');
    const newer = server.replies[1]!;
    older.end();
    await vi.waitFor(() => expect(server.requests).toContain('GET /agent/sessions'));
    expect(get(streaming)).toBe(true);
    stopStreaming();
    expect(newer.aborted).toBe(true);
  });

  it('newChat stops the stream and the polling and clears the conversation', async () => {
    server.stored.set('s1', stored(['user', 'x']));
    openSession('s1');
    sendMessage('y');
    newChat();
    expect(server.replies[0]!.aborted).toBe(true);
    expect([get(currentSession), get(messages), get(error), get(streaming)]).toEqual([null, [], null, false]);
  });
});

describe('polling the open session', () => {
  beforeEach(() => vi.useFakeTimers());

  it('replaces the entries every 3 seconds, but never while a reply streams', async () => {
    server.stored.set('s1', stored(['user', 'a']));
    openSession('s1');
    await vi.advanceTimersByTimeAsync(0);
    expect(texts()).toEqual(['user:a']);

    server.stored.set('s1', stored(['user', 'a'], ['assistant', 'from elsewhere']));
    await vi.advanceTimersByTimeAsync(3_000);
    expect(texts()).toEqual(['user:a', 'assistant:from elsewhere']);

    sendMessage('b');
    const reads = server.reads('s1');
    await vi.advanceTimersByTimeAsync(9_000);
    expect(server.reads('s1')).toBe(reads);
    expect(texts().slice(-2)).toEqual(['user:b', 'assistant:']);
  });

  it('drops a poll that was under way when a message was sent', async () => {
    server.stored.set('s1', stored(['user', 'a']));
    openSession('s1');
    await vi.advanceTimersByTimeAsync(0);
    const answer = server.hold('s1');
    await vi.advanceTimersByTimeAsync(3_000);
    sendMessage('b');
    answer(stored(['user', 'a']));
    await vi.advanceTimersByTimeAsync(0);
    expect(texts()).toEqual(['user:a', 'user:b', 'assistant:']);
  });

  it('drops the opening read of a session the operator has already left', async () => {
    const answer = server.hold('s1');
    openSession('s1');
    server.stored.set('s2', stored(['user', 'two']));
    openSession('s2');
    await vi.advanceTimersByTimeAsync(0);
    answer(stored(['user', 'one']));
    await vi.advanceTimersByTimeAsync(0);
    expect(texts()).toEqual(['user:two']);
  });

  it('starts after "done" and shows the stored reply', async () => {
    sendMessage('hi');
    const reply = server.replies[0]!;
    reply.events({ type: 'session', data: 's1' }, { type: 'text_delta', data: 'Hel' });
    reply.events({ type: 'done', data: { session_id: 's1' } });
    reply.end();
    await vi.advanceTimersByTimeAsync(0);
    expect(server.reads('s1')).toBe(0);
    server.stored.set('s1', stored(['user', 'hi'], ['assistant', 'Hello there']));
    await vi.advanceTimersByTimeAsync(3_000);
    expect(texts()).toEqual(['user:hi', 'assistant:Hello there']);
  });

  it('a refused read empties the conversation; no reply at all leaves it and stops polling', async () => {
    server.stored.set('s1', stored(['user', 'a']));
    openSession('s1');
    await vi.advanceTimersByTimeAsync(0);
    server.stored.set('s1', 404);
    await vi.advanceTimersByTimeAsync(3_000);
    expect(get(messages)).toEqual([]);

    server.stored.set('s2', new TypeError('Failed to fetch'));
    openSession('s2');
    await vi.advanceTimersByTimeAsync(0);
    expect(get(messages)).toEqual([]);
    await vi.advanceTimersByTimeAsync(9_000);
    expect(server.reads('s2')).toBe(1);
  });
});

describe('deleting a session', () => {
  it('clears the open conversation when it is the one deleted', async () => {
    server.stored.set('s1', stored(['user', 'a']));
    openSession('s1');
    await vi.waitFor(() => expect(texts()).toEqual(['user:a']));
    expect(await deleteSession('s2')).toBe(true);
    expect(get(currentSession)).toBe('s1');
    expect(await deleteSession('s1')).toBe(true);
    expect([get(currentSession), get(messages)]).toEqual([null, []]);
  });

  it('changes nothing when the server refuses', async () => {
    server.stored.set('s1', stored(['user', 'a']));
    openSession('s1');
    await vi.waitFor(() => expect(texts()).toEqual(['user:a']));
    server.deleteStatus = 409;
    const before = server.requests.length;
    expect(await deleteSession('s1')).toBe(false);
    expect(get(currentSession)).toBe('s1');
    expect(server.requests.slice(before)).toEqual(['DELETE /agent/sessions/s1']);
  });
});
