import { attributeRows } from './attributes';
import type { EntityDetail } from './load';

export type SectionKey =
  | 'content'
  | 'details'
  | 'monitoring'
  | 'attributes'
  | 'relations'
  | 'metrics'
  | 'signals'
  | 'tasks'
  | 'knowledge'
  | 'events'
  | 'agentActivity'
  | 'audit';

export interface Section {
  key: SectionKey;
  title: string;
  count: number;
  // Shown in an open section without rows; Content and Details always have theirs.
  empty: string;
}

// The base order; `orderSections` moves the empty ones behind.
const BASE: ReadonlyArray<{
  key: SectionKey;
  title: string;
  empty: string;
  count: (d: EntityDetail) => number;
}> = [
  { key: 'content', title: 'Content', empty: '', count: () => 1 },
  { key: 'details', title: 'Details', empty: '', count: () => 1 },
  {
    key: 'monitoring',
    title: 'Monitoring',
    empty: 'No checks configured for this entity.',
    count: (d) => d.checks.length,
  },
  {
    key: 'attributes',
    title: 'Attributes',
    empty: 'No attributes.',
    count: (d) => attributeRows(d.entity.attributes).length,
  },
  { key: 'relations', title: 'Relations', empty: 'No direct relations.', count: (d) => d.relations.length },
  { key: 'metrics', title: 'Metrics', empty: 'No metrics tracked.', count: (d) => d.metrics.length },
  { key: 'signals', title: 'Signals', empty: 'None.', count: (d) => d.signals.length },
  {
    key: 'tasks',
    title: 'Tasks',
    empty: 'No tasks have acted on this entity.',
    count: (d) => d.tasks.length,
  },
  { key: 'knowledge', title: 'Knowledge', empty: 'None linked.', count: (d) => d.knowledge.length },
  { key: 'events', title: 'Recent events', empty: 'No events yet.', count: (d) => d.events.length },
  {
    key: 'agentActivity',
    title: 'Agent activity',
    empty: 'No agent activity.',
    count: (d) => d.activity.length,
  },
  { key: 'audit', title: 'Audit trail', empty: 'No audit entries.', count: (d) => d.audit.length },
];

// Stable: every section with something in it before every empty one, each group in base order.
export function orderSections<T extends { count: number }>(sections: readonly T[]): T[] {
  return [...sections.filter((s) => s.count > 0), ...sections.filter((s) => s.count <= 0)];
}

// Content exists only when the document's content was loaded; it and Details always lead.
export function sectionsFor(detail: EntityDetail): Section[] {
  return orderSections(
    BASE.filter((spec) => spec.key !== 'content' || detail.content !== null).map((spec) => ({
      key: spec.key,
      title: spec.title,
      empty: spec.empty,
      count: spec.count(detail),
    })),
  );
}

// Each load opens exactly the sections that have something to show.
export function initiallyOpen(sections: readonly Section[]): Record<string, boolean> {
  return Object.fromEntries(sections.map((s) => [s.key, s.count > 0]));
}
