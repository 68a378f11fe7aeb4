import { describe, expect, it } from 'vitest';
import { counters, kindVariant, learnedAgo, resultsLine } from './knowledge';
import { sanitizeSnippet } from './snippet';

describe('knowledge helpers', () => {
  const now = Date.parse('2026-12-01T12:00:00Z');
  const ago = (seconds: number) => new Date(now - seconds * 1000).toISOString();

  it.each([
    [ago(0), 'just now'],
    [ago(59.4), 'just now'],
    [ago(-600), 'just now'],
    [ago(90), '1m ago'],
    [ago(3599), '59m ago'],
    [ago(3600), '1h ago'],
    [ago(36 * 3600), '1d ago'],
    ['not a time', ''],
    [null, ''],
  ])('an item updated at %s reads "%s"', (at, text) => {
    expect(learnedAgo(at, now)).toBe(text);
  });

  it('counts runbooks and investigations from by_kind, 0 for a missing kind or digest', () => {
    expect(counters({ total: 5, agent_authored: 2, last_7d: 1, by_kind: { runbook: 3 } })).toEqual({
      total: 5,
      agentAuthored: 2,
      lastWeek: 1,
      runbooks: 3,
      investigations: 0,
    });
    expect(counters(null)).toEqual({
      total: 0,
      agentAuthored: 0,
      lastWeek: 0,
      runbooks: 0,
      investigations: 0,
    });
  });

  it('badges runbooks secondary, investigations primary and every other kind outline', () => {
    expect(['runbook', 'investigation', 'note', undefined].map(kindVariant)).toEqual([
      'secondary',
      'default',
      'outline',
      'outline',
    ]);
  });

  it('says "result" for exactly one', () => {
    expect(resultsLine(1, 'nginx ')).toBe('1 result for "nginx "');
    expect(resultsLine(0, 'x')).toBe('0 results for "x"');
  });

  it('keeps only bold text of a snippet, without any attribute', () => {
    expect(
      sanitizeSnippet(
        '<b class="hit" data-x="1" aria-label="y" onclick="alert(1)">nginx</b> <i>on</i> <strong>web</strong>',
      ),
    ).toBe('<b>nginx</b> on <strong>web</strong>');
  });
});
