import { get } from 'svelte/store';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { ChatMessage } from '../records';
import { FakeServer } from '../../../tests/support/fakeChatServer';
import {
  conversation,
  currentSession,
  deleteSession,
  error,
  messages,
  newChat,
  openSession,
  retryMessage,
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

const texts = () => get(messages).map((m) => `${m.role}:${m.text}${m.state ? ` [${m.state}]` : ''}`);
const stored = (...pairs: Array<[string, string]>): ChatMessage[] =>
  pairs.map(([role, text], i) => ({ id: `m${i}`, role, content: text }));
const flush = () => vi.waitFor(() => undefined);

describe('conversations and their streams', () => {
  it('names a new conversation from its "session" event and keeps streaming into it', async () => {
    server.sessions = [{ id: 's1', title: 'Restart nginx', status: 'running' }];
    sendMessage('restart nginx');
    expect(get(currentSession)).toBeNull();
    expect(get(streaming)).toBe(true);
    expect(texts()).toEqual(['user:restart nginx', 'assistant: [streaming]']);

    const reply = server.replies[0]!;
    reply.events({ type: 'session', data: 's1' }, { type: 'text_delta', data: 'On it.' });
    await vi.waitFor(() => expect(get(currentSession)).toBe('s1'));
    await vi.waitFor(() => expect(texts()[1]).toBe('assistant:On it. [streaming]'));

    reply.events({ type: 'done', data: { session_id: 's1' } });
    reply.end();
    await vi.waitFor(() => expect(get(streaming)).toBe(false));
    expect(texts()).toEqual(['user:restart nginx', 'assistant:On it.']);
    await vi.waitFor(() => expect(get(sessions).map((s) => s.id)).toEqual(['s1']));
  });

  it('sends the open session with the next message', async () => {
    server.stored.set('s9', stored(['user', 'hi']));
    openSession('s9');
    await vi.waitFor(() => expect(texts()).toEqual(['user:hi']));
    sendMessage('again');
    expect(server.replies[0]!.body).toEqual({ message: 'again', session_id: 's9' });
  });

  it('keeps a stream of its own session, and shows it again, with one reply, on the way back', async () => {
    server.stored.set('s1', stored(['user', 'earlier'], ['assistant', 'before']));
    openSession('s1');
    await vi.waitFor(() => expect(texts()).toHaveLength(2));
    sendMessage('first task');
    const first = server.replies[0]!;
    first.events({ type: 'text_delta', data: 'Working' });
    await vi.waitFor(() => expect(texts()[3]).toBe('assistant:Working [streaming]'));

    server.stored.set('s2', stored(['user', 'other'], ['assistant', 'Other reply']));
    openSession('s2');
    expect(get(streaming)).toBe(false);
    await vi.waitFor(() => expect(texts()).toEqual(['user:other', 'assistant:Other reply']));
    first.events({ type: 'text_delta', data: ' on it' }, { type: 'error', data: 'late' });
    await flush();
    expect(texts()).toEqual(['user:other', 'assistant:Other reply']);
    expect(get(error)).toBeNull();

    // The server already holds the message; the reply is still the stream's.
    server.stored.set('s1', stored(['user', 'earlier'], ['assistant', 'before'], ['user', 'first task']));
    openSession('s1');
    expect(get(streaming)).toBe(true);
    await vi.waitFor(() =>
      expect(texts()).toEqual([
        'user:earlier',
        'assistant:before',
        'user:first task',
        'assistant:Working on it [streaming]',
      ]),
    );
    // A second send while it streams goes nowhere.
    expect(sendMessage('impatient')).toBe(false);
    expect(server.replies).toHaveLength(1);
    first.events({ type: 'text_delta', data: '.' }, { type: 'done', data: { session_id: 's1' } });
    first.end();
    await vi.waitFor(() => expect(get(streaming)).toBe(false));
    expect(texts().slice(2)).toEqual(['user:first task', 'assistant:Working on it.']);
  });

  it('does not move to a new session named after the operator opened another one', async () => {
    sendMessage('new task');
    openSession('s2');
    server.replies[0]!.events({ type: 'session', data: 's1' }, { type: 'text_delta', data: 'hidden' });
    await flush();
    expect(get(currentSession)).toBe('s2');
    expect(texts().join()).not.toContain('hidden');
  });

  it('Stop before the session is named aborts the stream in the slot', async () => {
    sendMessage('quick');
    stopStreaming();
    expect(server.replies[0]!.aborted).toBe(true);
    expect(texts()).toEqual(['user:quick', 'assistant: [stopped]']);
    expect(get(error)).toBeNull();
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

describe('a failed send', () => {
  it.each([
    [
      'refused, with the reason',
      (s: FakeServer) => s.chatRefusals.push({ status: 500, error: 'agent busy' }),
      'Server error (500): agent busy',
    ],
    ['refused without one', (s: FakeServer) => s.chatRefusals.push({ status: 404 }), 'Not found (404)'],
    [
      'without a reply',
      (s: FakeServer) => s.chatRefusals.push(new TypeError('Failed to fetch')),
      'No reply from the server',
    ],
  ])(
    '%s marks the message failed, without a working reply; Retry sends it again',
    async (_name, fail, why) => {
      server.stored.set('s1', stored(['user', 'a'], ['assistant', 'b']));
      openSession('s1');
      await vi.waitFor(() => expect(texts()).toHaveLength(2));
      fail(server);
      sendMessage('do it');
      await vi.waitFor(() => expect(get(streaming)).toBe(false));
      expect(texts()).toEqual(['user:a', 'assistant:b', 'user:do it [failed]']);
      const failed = get(messages)[2]!;
      expect(failed.failure).toBe(why);

      expect(retryMessage(failed.id)).toBe(true);
      expect(texts()).toEqual(['user:a', 'assistant:b', 'user:do it', 'assistant: [streaming]']);
      expect(server.replies.at(-1)!.body).toEqual({ message: 'do it', session_id: 's1' });
    },
  );

  it('cut off midway keeps what came, marked failed', async () => {
    sendMessage('long');
    const reply = server.replies[0]!;
    reply.events({ type: 'session', data: 's1' }, { type: 'text_delta', data: 'Half' });
    await vi.waitFor(() => expect(texts()[1]).toBe('assistant:Half [streaming]'));
    reply.cut();
    await vi.waitFor(() => expect(get(streaming)).toBe(false));
    expect(texts()).toEqual(['user:long [failed]', 'assistant:Half [failed]']);
    expect(get(messages)[1]!.failure).toBe('The connection to the server was lost during the reply');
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
    expect(texts().slice(-2)).toEqual(['user:b', 'assistant: [streaming]']);
  });

  it('keeps the very same entries for messages that did not change', async () => {
    server.stored.set('s1', stored(['user', 'a'], ['assistant', 'b']));
    openSession('s1');
    await vi.advanceTimersByTimeAsync(0);
    const [first, second] = get(messages);
    server.stored.set('s1', [
      ...stored(['user', 'a'], ['assistant', 'b']),
      { id: 'm2', role: 'user', content: 'c' },
    ]);
    await vi.advanceTimersByTimeAsync(3_000);
    expect(get(messages)).toHaveLength(3);
    expect(get(messages)[0]).toBe(first);
    expect(get(messages)[1]).toBe(second);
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
    expect(texts()).toEqual(['user:a', 'user:b', 'assistant: [streaming]']);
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

  it('starts after "done" and shows the stored reply in place of the streamed one', async () => {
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
    expect(get(messages).map((m) => m.id)).toEqual(['m0', 'm1']);
  });

  it.each([
    ['the server kept nothing of it', stored(['user', 'a'])],
    ['the server kept the message', stored(['user', 'a'], ['user', 'long one'])],
    [
      'the server kept the whole reply',
      stored(['user', 'a'], ['user', 'long one'], ['assistant', 'The whole answer']),
    ],
  ])('a stopped reply stays, marked, after the next polls: %s', async (_name, later) => {
    server.stored.set('s1', stored(['user', 'a']));
    openSession('s1');
    await vi.advanceTimersByTimeAsync(0);
    sendMessage('long one');
    server.replies[0]!.events({ type: 'text_delta', data: 'Part of it' });
    await vi.advanceTimersByTimeAsync(0);
    stopStreaming();
    expect(get(streaming)).toBe(false);
    expect(server.replies[0]!.aborted).toBe(true);
    server.stored.set('s1', later);
    await vi.advanceTimersByTimeAsync(6_000);
    expect(texts()).toEqual(['user:a', 'user:long one', 'assistant:Part of it [stopped]']);
    expect(get(error)).toBeNull();
  });

  it('a refused read keeps what was shown and says so; no reply at opening says so and tries again', async () => {
    server.stored.set('s1', stored(['user', 'a']));
    openSession('s1');
    await vi.advanceTimersByTimeAsync(0);
    server.stored.set('s1', 500);
    await vi.advanceTimersByTimeAsync(3_000);
    expect(texts()).toEqual(['user:a']);
    expect(get(conversation)).toMatchObject({
      data: { value: true },
      failure: { kind: 'refused', status: 500 },
    });

    server.stored.set('s2', new TypeError('Failed to fetch'));
    openSession('s2');
    await vi.advanceTimersByTimeAsync(0);
    expect(get(messages)).toEqual([]);
    expect(get(conversation)).toMatchObject({ data: null, failure: { kind: 'no-reply' } });
    server.stored.set('s2', stored(['user', 'two']));
    await vi.advanceTimersByTimeAsync(3_000);
    expect(texts()).toEqual(['user:two']);
    expect(get(conversation).failure).toBeNull();
  });
});

describe('deleting a session', () => {
  it('clears the open conversation when it is the one deleted', async () => {
    server.stored.set('s1', stored(['user', 'a']));
    openSession('s1');
    await vi.waitFor(() => expect(texts()).toEqual(['user:a']));
    expect((await deleteSession('s2')).ok).toBe(true);
    expect(get(currentSession)).toBe('s1');
    expect((await deleteSession('s1')).ok).toBe(true);
    expect([get(currentSession), get(messages)]).toEqual([null, []]);
  });

  it('changes nothing when the server refuses, and says why', async () => {
    server.stored.set('s1', stored(['user', 'a']));
    openSession('s1');
    await vi.waitFor(() => expect(texts()).toEqual(['user:a']));
    server.deleteStatus = 409;
    const before = server.requests.length;
    expect(await deleteSession('s1')).toMatchObject({ ok: false, failure: { kind: 'refused', status: 409 } });
    expect(get(currentSession)).toBe('s1');
    expect(server.requests.slice(before)).toEqual(['DELETE /agent/sessions/s1']);
  });
});
