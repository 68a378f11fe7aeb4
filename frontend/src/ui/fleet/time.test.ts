import { describe, expect, it } from 'vitest';
import { localDateTime, relativeTime, timeAgo } from './time';

const now = Date.parse('2026-12-22T12:00:00.000Z');
const ago = (ms: number) => new Date(now - ms).toISOString();
const s = 1000;
const m = 60 * s;
const h = 60 * m;

describe('timeAgo', () => {
  it.each([
    [null, 'never'],
    [undefined, 'never'],
    ['', 'never'],
    ['not a time', '—'],
    [ago(-1), 'just now'],
    [ago(0), '0s ago'],
    [ago(999), '0s ago'],
    [ago(59 * s + 999), '59s ago'],
    [ago(60 * s), '1m ago'],
    [ago(59 * m + 59 * s), '59m ago'],
    [ago(h), '1h ago'],
    [ago(23 * h + 59 * m), '23h ago'],
    [ago(24 * h), '1d ago'],
    [ago(400 * 24 * h), '400d ago'],
    ['2026-12-22T11:59:30+00:00', '30s ago'],
  ])('%s → %s', (timestamp, expected) => {
    expect(timeAgo(timestamp, now)).toBe(expected);
  });
});

describe('localDateTime', () => {
  it('shows a dash for nothing, the local form of a time, and unreadable text as it came', () => {
    expect(localDateTime(null)).toBe('—');
    expect(localDateTime('')).toBe('—');
    expect(localDateTime('soon')).toBe('soon');
    expect(localDateTime('2026-12-01T12:00:00Z')).toBe(new Date(Date.UTC(2026, 11, 1, 12)).toLocaleString());
  });
});

describe('relativeTime', () => {
  const ahead = (ms: number) => new Date(now + ms).toISOString();
  it.each([
    [null, '—'],
    ['soon', 'soon'],
    [ago(30 * s), 'just now'],
    [ago(4 * m + 59 * s), '4 min ago'],
    [ago(3 * h), '3 h ago'],
    [ago(49 * h), '2 d ago'],
    [ahead(30 * s), 'in under a minute'],
    [ahead(12 * m + 5 * s), 'in 12 min'],
    [ahead(5 * h), 'in 5 h'],
  ])('%s → %s', (timestamp, expected) => {
    expect(relativeTime(timestamp, now)).toBe(expected);
  });
});
