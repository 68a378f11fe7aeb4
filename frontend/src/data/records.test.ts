import { describe, expect, it } from 'vitest';
import {
  isMonitored,
  kindCount,
  messageText,
  messageToolCalls,
  sampleValue,
  signalTotal,
  type ChatMessage,
} from './records';

// Missing and null must read the same; zero and empty text must not read as missing.
describe('record readers', () => {
  it.each([
    [{ ts: 't', value: 0, avg: 5 }, 0],
    [{ ts: 't', value: null, avg: 5 }, 5],
    [{ ts: 't', avg: 0 }, 0],
    [{ ts: 't' }, null],
  ])('sample %j reads %s', (sample, expected) => {
    expect(sampleValue(sample)).toBe(expected);
  });

  it('reads health, knowledge counts and signal totals', () => {
    expect([isMonitored({}), isMonitored({ health: null }), isMonitored({ health: 'unknown' })]).toEqual([
      false,
      false,
      true,
    ]);
    expect([
      kindCount({ by_kind: { investigation: 2 } }, 'runbook'),
      kindCount(null, 'runbook'),
      kindCount({ by_kind: { runbook: 3 } }, 'runbook'),
    ]).toEqual([0, 0, 3]);
    expect([
      signalTotal({ signals_by_severity: {} }),
      signalTotal({ signals_by_severity: null }),
      signalTotal({ signals_by_severity: { critical: 1, info: 2 } }),
    ]).toEqual([0, 0, 3]);
  });

  it.each<[ChatMessage['content'], string, number]>([
    ['plain text', 'plain text', 0],
    [{ text: 'with tools', tool_calls: [{ id: 'a' }] }, 'with tools', 1],
    [{ tool_calls: null }, '', 0],
    [null, '', 0],
  ])('message content %j', (content, text, tools) => {
    const message = { id: 'm', role: 'assistant', content };
    expect([messageText(message), messageToolCalls(message).length]).toEqual([text, tools]);
  });
});
