import type { Entity } from '../../data/records';

export type SortColumn = 'slug' | 'type' | 'name' | 'state' | 'health';
export type SortDirection = 'asc' | 'desc';

export interface Sort {
  column: SortColumn;
  direction: SortDirection;
}

export const columns: ReadonlyArray<{ id: SortColumn; label: string }> = [
  { id: 'slug', label: 'Slug' },
  { id: 'type', label: 'Type' },
  { id: 'name', label: 'Name' },
  { id: 'state', label: 'State' },
  { id: 'health', label: 'Health' },
];

export const initialSort: Sort = { column: 'slug', direction: 'asc' };

export function nextSort(current: Sort, column: SortColumn): Sort {
  if (current.column === column) return { column, direction: current.direction === 'asc' ? 'desc' : 'asc' };
  return { column, direction: 'asc' };
}

const healthRanks: Record<string, number> = { down: 0, degraded: 1, stale: 2, unknown: 3, healthy: 4 };

// Worst first; an entity that is not monitored sorts before all of them. A health value the
// console does not know ranks with "unknown".
export function healthRank(health: string | null | undefined): number {
  if (health == null) return -1;
  return Object.hasOwn(healthRanks, health) ? healthRanks[health]! : healthRanks.unknown!;
}

function sortValue(entity: Entity, column: SortColumn): string | number {
  if (column === 'health') return healthRank(entity.health);
  const value = entity[column];
  return typeof value === 'string' ? value.toLowerCase() : value == null ? '' : String(value).toLowerCase();
}

// Stable ascending order; descending is that order reversed, ties included.
export function sortEntities(entities: readonly Entity[], sort: Sort): Entity[] {
  const keyed = entities.map((entity, index) => ({ entity, index, value: sortValue(entity, sort.column) }));
  keyed.sort((a, b) => (a.value < b.value ? -1 : a.value > b.value ? 1 : a.index - b.index));
  const sorted = keyed.map((item) => item.entity);
  return sort.direction === 'asc' ? sorted : sorted.reverse();
}

export function filterEntities(entities: readonly Entity[], text: string, type: string): Entity[] {
  const q = text.trim().toLowerCase();
  return entities.filter(
    (entity) =>
      (type === 'all' || entity.type === type) &&
      (!q || (entity.slug ?? '').toLowerCase().includes(q) || (entity.name ?? '').toLowerCase().includes(q)),
  );
}

export function typesOf(entities: readonly Entity[]): string[] {
  return [
    ...new Set(entities.map((entity) => entity.type).filter((type) => typeof type === 'string')),
  ].sort();
}
