import { describe, expect, it } from 'vitest';
import type { Link } from '../../data/live';
import type { Summary } from '../../data/records';
import { emptyResourceState, withOutcome } from '../../data/resource';
import {
  NAV_ITEMS,
  approvalBadgeText,
  attentionCounts,
  isActive,
  navBadgeText,
  signalBadgeText,
} from './navigation';
import { summaryFace, type SummaryFace } from './summaryFace';

const item = (id: string) => NAV_ITEMS.find((entry) => entry.id === id)!;

describe('navigation items', () => {
  it('lists the views in order, each with a line that says what it is for', () => {
    expect(NAV_ITEMS.map((entry) => entry.label)).toEqual([
      'Overview',
      'Chat',
      'Fleet explorer',
      'Operations',
      'Signals',
      'Knowledge',
      'Learning',
    ]);
    for (const entry of NAV_ITEMS) expect(entry.hint, entry.id).toMatch(/\w{3,}/);
  });

  it.each([
    ['overview', 'overview', true],
    ['overview', 'chat', false],
    ['chat', 'chat', true],
    ['ops', 'ops', true],
    ['kb', 'chat', false],
    ['signals', 'entity', false],
    ['overview', undefined, false],
  ])('%s is active while the view shown is %s: %s', (id, shown, active) => {
    expect(isActive(item(id), shown)).toBe(active);
  });
});

const live: Link = { state: 'live' };
const summary: Summary = { approvals_pending: 1, signals_by_severity: { critical: 2, warning: 3 } };
const read = (value: Summary): SummaryFace => ({ kind: 'read', summary: value, at: 0, old: null });

describe('the summary as the header and the navigation tell it', () => {
  const at = new Date(2026, 11, 31, 18, 42).getTime();
  const loaded = withOutcome(emptyResourceState<Summary>(), { ok: true, value: summary }, at);
  const refused = {
    ok: false,
    failure: { kind: 'refused', status: 500, reason: 'database is locked' },
  } as const;

  it.each<[string, ReturnType<typeof emptyResourceState<Summary>>, Link, Partial<SummaryFace>]>([
    ['nothing yet', emptyResourceState(), live, { kind: 'waiting' }],
    [
      'a first read refused',
      withOutcome(emptyResourceState<Summary>(), refused, at),
      live,
      { kind: 'unread', reason: 'Server error (500): database is locked' },
    ],
    ['read, live', loaded, live, { kind: 'read', old: null }],
    [
      'read, then refused',
      withOutcome(loaded, refused, at + 60_000),
      live,
      { kind: 'read', old: expect.stringMatching(/^As of .*42.* — couldn't refresh: Server error \(500\)/) },
    ],
    [
      'read, and the link is down',
      loaded,
      { state: 'reconnecting', since: at },
      { kind: 'read', old: expect.stringMatching(/^As of [^—]*42[^—]*$/) },
    ],
    [
      'read, and the session expired',
      loaded,
      { state: 'expired' },
      { kind: 'read', old: expect.stringMatching(/^As of /) },
    ],
  ])('%s', (_, state, link, face) => {
    expect(summaryFace(state, link)).toMatchObject(face);
  });

  it('puts the counts on their items, nothing at 0 or before the first read, and a dash when unknown', () => {
    const badges = (face: SummaryFace) => NAV_ITEMS.map((entry) => navBadgeText(entry, face));
    expect(badges(read(summary))).toEqual([null, null, null, '1', '5', null, null]);
    expect(badges(read({ approvals_pending: 0, signals_by_severity: { critical: 0 } }))).toEqual(
      Array(7).fill(null),
    );
    expect(badges({ kind: 'waiting' })).toEqual(Array(7).fill(null));
    expect(badges({ kind: 'unread', reason: 'No reply from the server' })).toEqual([
      null,
      null,
      null,
      '—',
      '—',
      null,
      null,
    ]);
  });

  it('counts pending approvals and every signal severity', () => {
    expect(attentionCounts(summary)).toEqual({ approvals: 1, signals: 5 });
    expect(attentionCounts(null)).toEqual({ approvals: 0, signals: 0 });
    expect(attentionCounts({ approvals_pending: null, signals_by_severity: null })).toEqual({
      approvals: 0,
      signals: 0,
    });
  });

  it.each([
    [0, null, null],
    [1, '1 approval', '1 signal'],
    [2, '2 approvals', '2 signals'],
    [5, '5 approvals', '5 signals'],
  ])('header badges for %i', (count, approvals, signals) => {
    expect(approvalBadgeText(count)).toBe(approvals);
    expect(signalBadgeText(count)).toBe(signals);
  });
});
