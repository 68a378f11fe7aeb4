import { isObject, textOf } from './data';

// The four health words the fleet cards draw, in their order.
export const shownHealth = ['healthy', 'degraded', 'down', 'unknown'] as const;
export type ShownHealth = (typeof shownHealth)[number];

function healthOf(item: unknown): string {
  return (isObject(item) && textOf(item.health)) || 'unknown';
}

// Counts by health; a missing health counts as "unknown", other words ("stale") count apart.
export function healthCounts(items: readonly unknown[]): Map<string, number> {
  const counts = new Map<string, number>();
  for (const item of items) {
    const health = healthOf(item);
    counts.set(health, (counts.get(health) ?? 0) + 1);
  }
  return counts;
}

export interface HealthSegment {
  health: ShownHealth;
  count: number;
  // Of the whole bar; the bar gives each segment at least 2 rem.
  percent: number;
}

export interface HealthSummary {
  total: number;
  segments: HealthSegment[];
  label: string;
}

export function healthSummary(items: readonly unknown[]): HealthSummary {
  const counts = healthCounts(items);
  let total = 0;
  for (const count of counts.values()) total += count;
  const segments = shownHealth
    .map((health) => ({ health, count: counts.get(health) ?? 0 }))
    .filter((segment) => segment.count > 0)
    .map((segment) => ({ ...segment, percent: (segment.count / total) * 100 }));
  const n = (health: string) => counts.get(health) ?? 0;
  return {
    total,
    segments,
    label: `Health summary: ${total} entities — healthy ${n('healthy')}, degraded ${n('degraded')}, down ${n('down')}`,
  };
}

export interface Snapshot {
  total: number;
  health: Array<{ health: ShownHealth; count: number }>;
  // The largest count first; equal counts keep the order of first appearance.
  types: Array<{ type: string; count: number }>;
}

export function fleetSnapshot(items: readonly unknown[]): Snapshot {
  const counts = healthCounts(items);
  const types = new Map<string, number>();
  for (const item of items) {
    const type = (isObject(item) && textOf(item.type)) || 'unknown';
    types.set(type, (types.get(type) ?? 0) + 1);
  }
  return {
    total: items.length,
    health: shownHealth
      .map((health) => ({ health, count: counts.get(health) ?? 0 }))
      .filter((entry) => entry.count > 0),
    // Sorting is stable, so ties stay in the order the map met them.
    types: [...types].map(([type, count]) => ({ type, count })).sort((a, b) => b.count - a.count),
  };
}
