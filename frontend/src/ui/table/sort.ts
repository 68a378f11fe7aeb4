// Sorting a table by one column: clicking the sorted column turns its direction, another column
// sorts by it ascending. The order is stable, and descending is ascending reversed, ties included,
// so a second click reads the list the other way round exactly.

export type SortDirection = 'asc' | 'desc';

export interface SortState<C extends string = string> {
  column: C;
  direction: SortDirection;
}

export function nextSort<C extends string>(current: SortState<C> | null, column: C): SortState<C> {
  if (current?.column === column) return { column, direction: current.direction === 'asc' ? 'desc' : 'asc' };
  return { column, direction: 'asc' };
}

export type SortValue = string | number;

// Text compares without regard to case; a missing value sorts first.
export function sortBy<T>(rows: readonly T[], value: (row: T) => SortValue, direction: SortDirection): T[] {
  const keyed = rows.map((row, index) => {
    const raw = value(row);
    return { row, index, value: typeof raw === 'string' ? raw.toLowerCase() : raw };
  });
  keyed.sort((a, b) => (a.value < b.value ? -1 : a.value > b.value ? 1 : a.index - b.index));
  const sorted = keyed.map((item) => item.row);
  return direction === 'asc' ? sorted : sorted.reverse();
}

// A timestamp as a number to sort by; none and unreadable ones first.
export function timeValue(timestamp: string | null | undefined): number {
  const at = timestamp ? Date.parse(timestamp) : Number.NaN;
  return Number.isNaN(at) ? -Infinity : at;
}

// "last_seen" or "-last_seen" in the address.
export function sortText(sort: SortState | null): string | null {
  return sort ? `${sort.direction === 'desc' ? '-' : ''}${sort.column}` : null;
}

export function readSort<C extends string>(text: string | null, columns: readonly C[]): SortState<C> | null {
  if (!text) return null;
  const direction: SortDirection = text.startsWith('-') ? 'desc' : 'asc';
  const column = text.replace(/^-/, '') as C;
  return columns.includes(column) ? { column, direction } : null;
}

export function ariaSort(sort: SortState | null, column: string): 'ascending' | 'descending' | 'none' {
  if (sort?.column !== column) return 'none';
  return sort.direction === 'asc' ? 'ascending' : 'descending';
}
