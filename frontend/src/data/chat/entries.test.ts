import { describe, expect, it } from 'vitest';
import type { ChatMessage, StoredToolCall } from '../records';
import { mergeToolCalls } from './calls';
import { toChatEntries } from './entries';

describe('mergeToolCalls', () => {
  it('makes a use and its result one call at the place of the use', () => {
    const records: StoredToolCall[] = [
      { id: 'a', type: 'tool_use', name: 'get_entity', args: { slug: 'host:a' } },
      { id: 'b', type: 'tool_use', name: 'list_lxcs' },
      { id: 'a', type: 'tool_result', result: { ok: 1 }, name: null },
      { id: 'b', type: 'tool_result', result: null, error: 'boom' },
    ];
    expect(mergeToolCalls(records)).toEqual([
      { id: 'a', type: 'tool_result', name: 'get_entity', args: { slug: 'host:a' }, result: { ok: 1 } },
      { id: 'b', type: 'tool_result', name: 'list_lxcs', error: 'boom' },
    ]);
  });

  it('never merges records without an id', () => {
    const merged = mergeToolCalls([
      { type: 'tool_use', name: 'one' },
      { id: null, type: 'tool_use', name: 'two' },
      { id: '', type: 'tool_result', name: 'three', result: 'x' },
    ]);
    expect(merged.map((call) => call.name)).toEqual(['one', 'two', 'three']);
    expect(new Set(merged.map((call) => call.id)).size).toBe(3);
  });
});

describe('toChatEntries', () => {
  it('reads text and tools from each kind of content', () => {
    const id = '0f8fad5b-d9cb-469f-a165-70867728950e';
    const stored: ChatMessage[] = [
      { id: 'm1', role: 'user', content: 'plain text' },
      {
        id: 'm2',
        role: 'assistant',
        content: {
          text: 'Needs you.',
          tool_calls: [
            {
              id: 't',
              type: 'tool_use',
              name: 'execute_action',
              args: { action: 'reboot', target: 'host:a' },
            },
            { id: 't', type: 'tool_result', result: `Execution ${id} requires approval: DESTRUCTIVE` },
          ],
        },
      },
      { id: 'm3', role: 'assistant', content: null },
      { id: 'm4', role: 'system', content: { tool_calls: null } },
    ];
    const entries = toChatEntries(stored);
    expect(entries.map((e) => [e.id, e.role, e.text, e.tools.length])).toEqual([
      ['m1', 'user', 'plain text', 0],
      ['m2', 'assistant', 'Needs you.', 1],
      ['m3', 'assistant', '', 0],
      ['m4', 'system', '', 0],
    ]);
    expect(entries[1]!.pendingApprovals).toEqual([
      { executionId: id, action: 'reboot', target: 'host:a', destructive: true },
    ]);
  });

  it('gives a missing or repeated id a fresh one, so every entry has its own', () => {
    const entries = toChatEntries([
      { id: 'same', role: 'user', content: 'a' },
      { id: 'same', role: 'user', content: 'b' },
      { role: 'user', content: 'c' } as unknown as ChatMessage,
    ]);
    expect(entries[0]!.id).toBe('same');
    expect(new Set(entries.map((e) => e.id)).size).toBe(3);
  });
});
