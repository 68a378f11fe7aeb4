import type { Failure } from '../../data/outcome';
import { attributeRows } from './attributes';
import type { EntityDetail, SectionData } from './load';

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
  // Why its request failed: shown instead of the empty text, and the section opens to say it.
  failure?: Failure;
  // Its list filled the server's page: the count is what was fetched, the server may hold more.
  cut?: boolean;
}

// Which request fills a section.
const DATA: Partial<Record<SectionKey, SectionData>> = {
  content: 'content',
  monitoring: 'checks',
  relations: 'relations',
  metrics: 'metrics',
  signals: 'signals',
  tasks: 'tasks',
  knowledge: 'knowledge',
  events: 'events',
  agentActivity: 'activity',
  audit: 'audit',
};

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

// Stable: every section with something in it (or a failure to tell) before every empty one, each
// group in base order.
export function orderSections<T extends { count: number; failure?: unknown }>(sections: readonly T[]): T[] {
  const shows = (s: T) => s.count > 0 || s.failure !== undefined;
  return [...sections.filter(shows), ...sections.filter((s) => !shows(s))];
}

// Content exists only when the document's content was loaded; it and Details always lead.
export function sectionsFor(detail: EntityDetail): Section[] {
  return orderSections(
    BASE.filter((spec) => spec.key !== 'content' || detail.content !== null || detail.failures?.content).map(
      (spec) => {
        const data = DATA[spec.key];
        const failure = data ? detail.failures?.[data] : undefined;
        return {
          key: spec.key,
          title: spec.title,
          empty: spec.empty,
          count: failure ? 0 : spec.count(detail),
          ...(failure ? { failure } : {}),
          ...(data && detail.cut?.[data] ? { cut: true } : {}),
        };
      },
    ),
  );
}

// Each load opens exactly the sections that have something to show.
export function initiallyOpen(sections: readonly Section[]): Record<string, boolean> {
  return Object.fromEntries(sections.map((s) => [s.key, s.count > 0 || s.failure !== undefined]));
}

// A document's headings start below the section's own (h3), so the page's outline stays in order:
// "# Steps" is drawn as an h4. Fenced code is left alone.
export function demoteHeadings(markdown: string, by = 3): string {
  let fenced = false;
  return markdown
    .split('\n')
    .map((line) => {
      if (/^\s{0,3}(```|~~~)/.test(line)) fenced = !fenced;
      if (fenced) return line;
      return line.replace(
        /^(\s{0,3})(#{1,6})(?=\s|$)/,
        (_, indent: string, marks: string) => indent + '#'.repeat(Math.min(6, marks.length + by)),
      );
    })
    .join('\n');
}
