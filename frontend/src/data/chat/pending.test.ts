import { describe, expect, it } from 'vitest';
import { extractPendingApprovals } from './pending';
import type { ToolCall } from './types';

const id = '0f8fad5b-d9cb-469f-a165-70867728950e';
const upper = '0F8FAD5B-D9CB-469F-A165-70867728950E';

function result(value: unknown, args?: Record<string, unknown>, name = 'execute_action'): ToolCall {
  return { id: 'tc', type: 'tool_result', name, ...(args ? { args } : {}), result: value };
}

describe('extractPendingApprovals', () => {
  it.each([
    ['the server wording', `Execution ${id} requires approval: restart on service:nginx.`, [id, false]],
    ['a capital E and an upper-case UUID', `Execution ${upper} requires approval`, [upper, false]],
    ['whitespace runs before the UUID', `requires approval, see execution\t\n ${id}`, [id, false]],
    [
      'the whole word DESTRUCTIVE',
      `Execution ${id} requires approval: DESTRUCTIVE action delete`,
      [id, true],
    ],
    ['destructive in lower case', `Execution ${id} requires approval: destructive`, [id, false]],
    ['DESTRUCTIVE inside a longer word', `Execution ${id} requires approval: NONDESTRUCTIVE`, [id, false]],
    ['a capital A in Approval', `Execution ${id} requires Approval`, null],
    ['no UUID after the word', `Execution pending requires approval (${id})`, null],
    ['the word inside another word', `reexecution ${id} requires approval`, null],
    ['a UUID with a group too long', `Execution ${id}0 requires approval`, null],
  ])('%s', (_name, text, expected) => {
    const found = extractPendingApprovals([result(text)]);
    expect(found.map((a) => [a.executionId, a.destructive])).toEqual(expected ? [expected] : []);
  });

  it('reads a result that is not text as its JSON', () => {
    const found = extractPendingApprovals([result({ message: `Execution ${id} requires approval` })]);
    expect(found.map((a) => a.executionId)).toEqual([id]);
  });

  it('skips calls still running and results without a result', () => {
    const use: ToolCall = {
      id: 'a',
      type: 'tool_use',
      name: 'x',
      args: { note: `Execution ${id} requires approval` },
    };
    expect(extractPendingApprovals([use, { id: 'b', type: 'tool_result', name: 'x' }])).toEqual([]);
  });

  it.each([
    [
      'action first',
      { action: 'restart', purpose: 'p', target: 'service:a', command: 'c' },
      'restart',
      'service:a',
    ],
    ['purpose when action is null', { action: null, purpose: 'Reboot it' }, 'Reboot it', 'unknown'],
    ['an empty action is a value', { action: '', target: '' }, '', ''],
    ['the tool name last', {}, 'execute_action', 'unknown'],
  ])('takes the fields from the arguments: %s', (_name, args, action, target) => {
    const [approval] = extractPendingApprovals([result(`Execution ${id} requires approval`, args)]);
    expect(approval).toMatchObject({ action, target });
    expect(approval!.command).toBe((args as { command?: string }).command);
  });

  it('keeps the order of the calls', () => {
    const other = '11111111-2222-3333-4444-555555555555';
    const found = extractPendingApprovals([
      result(`Execution ${other} requires approval`),
      result('nothing to see'),
      result(`Execution ${id} requires approval`),
    ]);
    expect(found.map((a) => a.executionId)).toEqual([other, id]);
  });
});
