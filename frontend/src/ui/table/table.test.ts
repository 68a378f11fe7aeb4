import { describe, expect, it } from 'vitest';
import { RowSelection } from './selection';
import { nextSort, readSort, sortBy, sortText, timeValue } from './sort';

describe('sorting a table', () => {
  const rows = [
    { id: 'a', kind: 'Disk', at: '2026-12-01T10:00:00Z' },
    { id: 'b', kind: 'cpu', at: 'soon' },
    { id: 'c', kind: 'disk', at: '2026-12-01T09:00:00Z' },
  ];

  it('is stable, ignores case, and reads descending as ascending reversed, ties included', () => {
    const up = sortBy(rows, (row) => row.kind, 'asc').map((row) => row.id);
    expect(up).toEqual(['b', 'a', 'c']);
    expect(sortBy(rows, (row) => row.kind, 'desc').map((row) => row.id)).toEqual([...up].reverse());
    expect(sortBy(rows, (row) => timeValue(row.at), 'asc').map((row) => row.id)).toEqual(['b', 'c', 'a']);
  });

  it('turns the sorted column around and starts another ascending; the address form reads back', () => {
    const first = nextSort(null, 'kind');
    expect(first).toEqual({ column: 'kind', direction: 'asc' });
    const second = nextSort(first, 'kind');
    expect(sortText(second)).toBe('-kind');
    expect(readSort('-kind', ['kind', 'at'])).toEqual(second);
    expect(nextSort(second, 'at')).toEqual({ column: 'at', direction: 'asc' });
    expect(readSort('-nonsense', ['kind'])).toBeNull();
  });
});

describe('ticking rows', () => {
  const shown = ['a', 'b', 'c', 'd', 'e'];

  it('ticks a range with Shift from the row ticked last, and unticks one the same way', () => {
    const selection = new RowSelection();
    selection.toggle('b', shown);
    selection.toggle('d', shown, true);
    expect([...selection.keys].sort()).toEqual(['b', 'c', 'd']);
    selection.toggle('c', shown, true);
    expect([...selection.keys].sort()).toEqual(['b']);
  });

  it('ticks all shown rows or none, and forgets rows no longer shown', () => {
    const selection = new RowSelection();
    selection.toggleAll(shown);
    expect(selection.allOf(shown)).toBe(true);
    selection.keepOnly(['a', 'e']);
    expect(selection.size).toBe(2);
    selection.toggleAll(['a', 'e']);
    expect(selection.size).toBe(0);
  });
});
