import { describe, expect, it } from 'vitest';
import { mergeConversation, type Exchange } from './merge';
import type { ChatEntry } from './types';

const e = (role: string, text: string, id = `${role}:${text}`): ChatEntry => ({
  id,
  role,
  text,
  tools: [],
  pendingApprovals: [],
});
const exchange = (text: string, reply: string, status: Exchange['status'], after: number): Exchange => ({
  user: e('user', text, `local-u:${text}`),
  reply: e('assistant', reply, `local-a:${text}`),
  after,
  status,
});
const show = (entries: ChatEntry[]) => entries.map((entry) => entry.id);

describe('the conversation with what this page sent', () => {
  it.each([
    [
      'nothing read yet: only what was sent',
      null,
      [exchange('hi', 'Hel', 'streaming', 0)],
      ['local-u:hi', 'local-a:hi'],
      0,
    ],
    [
      'a finished reply the server holds gives way to it',
      [e('user', 'a'), e('assistant', 'b'), e('user', 'hi'), e('assistant', 'Hello')],
      [exchange('hi', 'Hello', 'done', 2)],
      ['user:a', 'assistant:b', 'user:hi', 'assistant:Hello'],
      1,
    ],
    [
      'a finished reply the server has not stored yet stays',
      [e('user', 'a'), e('user', 'hi')],
      [exchange('hi', 'Hello', 'done', 1)],
      ['user:a', 'local-u:hi', 'local-a:hi'],
      0,
    ],
    [
      'messages stored since, from elsewhere, come after it',
      [e('user', 'a'), e('user', 'hi'), e('assistant', 'Hello'), e('assistant', 'Task done.')],
      [exchange('hi', 'He', 'stopped', 1)],
      ['user:a', 'local-u:hi', 'local-a:hi', 'assistant:Task done.'],
      0,
    ],
    [
      'an earlier message with the same words is not taken for it',
      [e('user', 'yes', 'old-yes'), e('assistant', 'ok', 'old-ok'), e('user', 'yes'), e('assistant', 'Done')],
      [exchange('yes', 'Do', 'stopped', 2)],
      ['old-yes', 'old-ok', 'local-u:yes', 'local-a:yes'],
      0,
    ],
    [
      'two exchanges, the first stopped and never stored',
      [e('user', 'a'), e('user', 'second'), e('assistant', 'Two')],
      [exchange('first', 'On', 'stopped', 1), exchange('second', 'Two', 'done', 1)],
      ['user:a', 'local-u:first', 'local-a:first', 'user:second', 'assistant:Two'],
      1,
    ],
    [
      'a send that failed before any reply shows only the message',
      [e('user', 'a')],
      [exchange('oops', '', 'failed', 1)],
      ['user:a', 'local-u:oops'],
      0,
    ],
  ])('%s', (_name, stored, exchanges, ids, settled) => {
    const merged = mergeConversation(stored, exchanges);
    expect(show(merged.entries)).toEqual(ids);
    expect(merged.settled).toHaveLength(settled);
  });
});
