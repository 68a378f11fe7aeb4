import { describe, expect, it } from 'vitest';
import type { Signal } from '../../data/records';
import { severityFace, signalTabs } from './filters';

const signal = (id: string, state: string, severity: string): Signal => ({
  id,
  kind: 'disk_pressure',
  severity,
  state,
  occurrence_count: 1,
  last_seen_at: '2026-12-01T12:00:00Z',
});

const ids = (list: Signal[]) => list.map((s) => s.id);

describe('signal tabs', () => {
  const signals = [
    signal('raised-c', 'raised', 'critical'),
    signal('ack-w', 'acknowledged', 'warning'),
    signal('acting-w', 'acting', 'warning'),
    signal('muted-w', 'muted', 'warning'),
    signal('resolved-i', 'resolved', 'info'),
    signal('failed-c', 'failed', 'critical'),
    signal('odd-w', 'snoozed', 'warning'),
    signal('raised-W', 'raised', 'Warning'),
  ];

  it.each([
    ['all', ['raised-c', 'ack-w', 'acting-w', 'raised-W'], ['muted-w'], ['resolved-i', 'failed-c']],
    ['warning', ['ack-w', 'acting-w'], ['muted-w'], []],
    ['critical', ['raised-c'], [], ['failed-c']],
    ['info', [], [], ['resolved-i']],
  ])('with %s: open %j, muted %j, resolved %j', (filter, open, muted, resolved) => {
    const tabs = signalTabs(signals, filter);
    expect([ids(tabs.open), ids(tabs.muted), ids(tabs.resolved)]).toEqual([open, muted, resolved]);
  });

  it('keeps an empty answer empty everywhere', () => {
    expect(signalTabs([], 'all')).toEqual({ open: [], muted: [], resolved: [] });
  });
});

describe('severityFace', () => {
  it.each([
    ['all', 'All severities'],
    ['critical', 'critical'],
    ['warning', 'warning'],
    ['info', 'info'],
  ])('%s reads %s', (value, face) => {
    expect(severityFace(value)).toBe(face);
  });
});
