import { describe, expect, it } from 'vitest';
import type { Signal } from '../../data/records';
import { matchesText, readSignalsAddress, signalSortValue } from './filters';

describe('the signals address', () => {
  it.each([
    ['', { tab: 'open', severity: 'all', q: '', sort: null, id: null }],
    ['tab=muted&severity=critical', { tab: 'muted', severity: 'critical', q: '', sort: null, id: null }],
    [
      'tab=nonsense&severity=loud&q=disk&sort=-last_seen&id=sig_1',
      { tab: 'open', severity: 'all', q: 'disk', sort: '-last_seen', id: 'sig_1' },
    ],
  ])('%j reads as %j', (query, expected) => {
    expect(readSignalsAddress(new URLSearchParams(query))).toEqual(expected);
  });
});

describe('finding and ordering signals', () => {
  const signal = (extra: Partial<Signal>): Signal => ({
    id: 's',
    kind: 'disk_pressure',
    target: 'host:NAS-01',
    severity: 'warning',
    state: 'raised',
    occurrence_count: 2,
    last_seen_at: '2026-12-01T12:00:00Z',
    ...extra,
  });

  it.each([
    ['', true],
    ['  nas ', true],
    ['DISK', true],
    ['web', false],
  ])('the text %j finds a disk signal on host:NAS-01: %s', (text, found) => {
    expect(matchesText(signal({}), text)).toBe(found);
  });

  it('sorts severity by weight, state along the lifecycle, and an unreadable time first', () => {
    expect(
      ['info', 'critical', 'warning'].map((severity) => signalSortValue(signal({ severity }), 'severity')),
    ).toEqual([1, 3, 2]);
    expect(signalSortValue(signal({ state: 'acknowledged' }), 'state')).toBeLessThan(
      signalSortValue(signal({ state: 'muted' }), 'state') as number,
    );
    expect(signalSortValue(signal({ last_seen_at: 'soon' }), 'last_seen')).toBe(-Infinity);
  });
});
