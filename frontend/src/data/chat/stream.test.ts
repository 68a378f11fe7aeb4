import { get } from 'svelte/store';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { FakeServer } from '../../../tests/support/fakeChatServer';
import { currentSession, error, messages, sendMessage, streaming } from './store';

// The wire format as the store reads it: the chunks a reply body arrives in, and the
// conversation they leave behind once the body has ended.

const id = '0f8fad5b-d9cb-469f-a165-70867728950e';
const line = (event: unknown) => `data: ${JSON.stringify(event)}\n`;
const session = line({ type: 'session', data: 's1' });
const done = line({ type: 'done', data: { session_id: 's1' } });

interface Case {
  chunks: string[];
  text: string;
  tools?: Array<[string, string]>;
  approvals?: string[];
  error?: string | null;
}

const cases: Record<string, Case> = {
  'an event split across chunks, inside a multi-byte character': {
    chunks: [session + 'data: {"type":"text_de', 'lta","data":"caf\u00e9 ', '\u2014 ok"}\n', done],
    text: 'caf\u00e9 \u2014 ok',
  },
  'several events in one chunk': {
    chunks: [
      session +
        line({ type: 'text_delta', data: 'a' }) +
        line({ type: 'tool_use', data: { id: 't1', name: 'get_entity', args: { slug: 'host:a' } } }) +
        line({ type: 'tool_result', data: { id: 't1', result: { slug: 'host:a' } } }) +
        line({ type: 'text_delta', data: 'b' }) +
        done,
    ],
    text: 'ab',
    tools: [['get_entity', 'tool_result']],
  },
  'a last line without its line feed': {
    chunks: [
      session,
      line({ type: 'text_delta', data: 'kept' }),
      'data: {"type":"text_delta","data":" lost"}',
    ],
    text: 'kept',
  },
  'lines that are not events': {
    chunks: [
      session,
      'event: message\n: a comment\n\nid: 7\ndata:{"type":"text_delta","data":"no space"}\n',
      'data: {not json}\ndata: "just text"\ndata: [1,2]\ndata: null\n',
      line({ type: 'text_delta', data: 'fine' }),
      done,
    ],
    text: 'fine',
  },
  'an event type this console does not know': {
    chunks: [
      session,
      line({ type: 'thinking', data: 'hmm' }),
      line({ type: 'text_delta', data: 'ok' }),
      done,
    ],
    text: 'ok',
  },
  'a result for a call never announced, and an error event': {
    chunks: [
      session,
      line({ type: 'tool_result', data: { id: 'ghost', result: 'x' } }),
      line({ type: 'error', data: 'tool budget exceeded' }),
      line({ type: 'text_delta', data: 'still here' }),
      done,
    ],
    text: 'still here',
    tools: [],
    error: 'tool budget exceeded',
  },
  '"text" replacing the deltas so far': {
    chunks: [
      session,
      line({ type: 'text_delta', data: 'dra' }),
      line({ type: 'text_delta', data: 'ft' }),
      line({ type: 'text', data: 'Final.' }),
      done,
    ],
    text: 'Final.',
  },
  'a body that ends before "done"': {
    chunks: [
      session,
      line({ type: 'tool_use', data: { id: 't1', name: 'execute_action', args: { action: 'restart' } } }),
      line({ type: 'tool_result', data: { id: 't1', result: `Execution ${id} requires approval` } }),
      line({ type: 'text_delta', data: 'partial' }),
    ],
    text: 'partial',
    tools: [['execute_action', 'tool_result']],
    // Approvals are only read from a finished reply.
    approvals: [],
  },
  'a finished reply with an approval': {
    chunks: [
      session,
      line({ type: 'tool_use', data: { id: 't1', name: 'execute_action', args: { action: 'restart' } } }),
      line({ type: 'tool_result', data: { id: 't1', result: `Execution ${id} requires approval` } }),
      done,
    ],
    text: '',
    approvals: [id],
  },
};

describe('reading the chat stream', () => {
  let server: FakeServer;
  beforeEach(() => {
    server = new FakeServer().install();
  });

  it.each(Object.entries(cases))('%s', async (_name, c) => {
    sendMessage('hello');
    const [reply] = server.replies;
    expect(reply!.body).toEqual({ message: 'hello' });
    for (const chunk of c.chunks) reply!.write(chunk);
    reply!.end();
    await vi.waitFor(() => expect(get(streaming)).toBe(false));

    const [user, assistant] = get(messages);
    expect(user).toMatchObject({ role: 'user', text: 'hello' });
    expect(assistant).toMatchObject({ role: 'assistant', text: c.text });
    if (c.tools) expect(assistant!.tools.map((t) => [t.name, t.type])).toEqual(c.tools);
    if (c.approvals) expect(assistant!.pendingApprovals.map((a) => a.executionId)).toEqual(c.approvals);
    expect(get(error)).toBe(c.error ?? null);
    expect(get(currentSession)).toBe('s1');
    // Every stream, however it ends, refreshes the session list.
    await vi.waitFor(() => expect(server.requests).toContain('GET /agent/sessions'));
  });
});
