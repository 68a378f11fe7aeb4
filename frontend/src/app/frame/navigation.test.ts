import { describe, expect, it } from 'vitest';
import type { Summary } from '../../data/records';
import {
  NAV_ITEMS,
  approvalBadgeText,
  attentionCounts,
  isActive,
  navBadgeText,
  signalBadgeText,
} from './navigation';

const item = (id: string) => NAV_ITEMS.find((entry) => entry.id === id)!;

describe('navigation items', () => {
  it('lists the views in order', () => {
    expect(NAV_ITEMS.map((entry) => entry.label)).toEqual([
      'Overview',
      'Knowledge Base',
      'Operations',
      'Signals',
      'Knowledge',
      'Learning',
    ]);
  });

  it.each([
    ['overview', 'overview', true],
    ['overview', 'chat', true],
    ['overview', 'ops', false],
    ['ops', 'ops', true],
    ['kb', 'chat', false],
    ['signals', 'entity', false],
  ])('%s is active while the view is %s: %s', (id, view, active) => {
    expect(isActive(item(id), view)).toBe(active);
  });
});

describe('attention counts and badge texts', () => {
  const summary: Summary = { approvals_pending: 1, signals_by_severity: { critical: 2, warning: 3 } };

  it('counts pending approvals and every signal severity', () => {
    expect(attentionCounts(summary)).toEqual({ approvals: 1, signals: 5 });
    expect(attentionCounts(null)).toEqual({ approvals: 0, signals: 0 });
    expect(attentionCounts({ approvals_pending: null, signals_by_severity: null })).toEqual({
      approvals: 0,
      signals: 0,
    });
  });

  it('puts the counts on their items and nothing at 0', () => {
    const counts = attentionCounts(summary);
    expect(NAV_ITEMS.map((entry) => navBadgeText(entry, counts))).toEqual([null, null, '1', '5', null, null]);
    const none = attentionCounts({ approvals_pending: 0, signals_by_severity: { critical: 0 } });
    expect(NAV_ITEMS.map((entry) => navBadgeText(entry, none))).toEqual([null, null, null, null, null, null]);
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
