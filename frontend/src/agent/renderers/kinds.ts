import type { ToolCall } from '../../data/chat';
import { isObject, plural } from './data';
import { healthSummary as summariseHealth } from './fleet';

// What assistive technology hears of a card in each of its states.
export interface CardLabels {
  running: string;
  failed: string;
  empty: string;
  filled: (items: readonly unknown[]) => string;
}

// The nine cards in the order they are asked; the first whose test accepts a call draws it.
export interface CardKind {
  // What a result's `__renderer` names to ask for this card whatever the tool.
  key: string;
  tools: readonly string[];
  title: string;
  running: string;
  empty: string;
  labels: CardLabels;
  // The filled card's header count; no header line without one.
  count?: (items: readonly unknown[]) => string;
}

const entities = (items: readonly unknown[]) => `${items.length} entities`;

// The entity card's labels name the entity, so the card makes its own.
export const entityCard: CardKind = {
  key: 'entity_card',
  tools: ['get_entity', 'whoami', 'explain'],
  title: '',
  running: 'loading…',
  empty: 'no data',
  labels: { running: '', failed: '', empty: '', filled: () => '' },
};

export const healthSummary: CardKind = {
  key: 'health_summary',
  tools: ['get_health_summary'],
  title: 'Health summary',
  running: 'loading…',
  empty: 'no data',
  labels: {
    running: 'Loading health summary',
    failed: 'Error loading health summary',
    empty: 'Health summary: no data',
    filled: (items) => summariseHealth(items).label,
  },
  count: entities,
};

export const lxcList: CardKind = {
  key: 'lxc_list',
  tools: ['list_lxcs'],
  title: 'LXC containers',
  running: 'loading…',
  empty: 'no data',
  labels: {
    running: 'Loading LXC containers',
    failed: 'Error loading LXC containers',
    empty: 'LXC containers: no data',
    filled: (items) => `LXC containers: ${items.length} total`,
  },
  count: (items) => plural(items.length, 'container', 'containers'),
};

export const entityTable: CardKind = {
  key: 'entity_table',
  tools: ['list_entities'],
  title: 'Entities',
  running: 'loading…',
  empty: 'No entities found',
  labels: {
    running: 'Loading entities',
    failed: 'Error loading entities',
    empty: 'Entities: no results',
    filled: (items) => `Entities: ${items.length} results`,
  },
};

export const knowledgeResults: CardKind = {
  key: 'knowledge_results',
  tools: ['search_knowledge', 'get_entity_knowledge'],
  title: 'Knowledge',
  running: 'searching…',
  empty: 'no results',
  labels: {
    running: 'Searching knowledge',
    failed: 'Knowledge search error',
    empty: 'Knowledge: no results',
    filled: (items) => `Knowledge: ${items.length} results`,
  },
  count: (items) => plural(items.length, 'result', 'results'),
};

export const blastRadius: CardKind = {
  key: 'blast_radius',
  tools: ['get_blast_radius'],
  title: 'Blast radius',
  running: 'calculating…',
  empty: 'no affected entities found',
  labels: {
    running: 'Calculating blast radius',
    failed: 'Blast radius error',
    empty: 'Blast radius: no affected entities',
    filled: (items) => `Blast radius: ${items.length} affected entities`,
  },
  count: (items) => plural(items.length, 'affected entity', 'affected entities'),
};

export const activityLog: CardKind = {
  key: 'change_log',
  tools: ['get_change_history', 'get_agent_activity'],
  title: 'Activity log',
  running: 'loading…',
  empty: 'no entries',
  labels: {
    running: 'Loading activity log',
    failed: 'Activity log error',
    empty: 'Activity log: no entries',
    filled: (items) => `Activity log: ${items.length} entries`,
  },
  count: (items) => plural(items.length, 'entry', 'entries'),
};

export const fleetSnapshot: CardKind = {
  key: 'fleet_snapshot',
  tools: ['get_state_snapshot'],
  title: 'Fleet snapshot',
  running: 'loading…',
  empty: 'no data',
  labels: {
    running: 'Loading fleet snapshot',
    failed: 'Fleet snapshot error',
    empty: 'Fleet snapshot: no data',
    filled: (items) => `Fleet snapshot: ${items.length} entities`,
  },
  count: entities,
};

export const metrics: CardKind = {
  key: 'metric_chart',
  tools: ['query_metrics'],
  title: 'Metrics',
  running: 'loading…',
  empty: 'no data',
  labels: {
    running: 'Loading metrics',
    failed: 'Metrics error',
    empty: 'Metrics: no data',
    filled: (items) => `Metrics: ${items.length} samples`,
  },
  count: (items) => plural(items.length, 'sample', 'samples'),
};

export const cardOrder: readonly CardKind[] = [
  entityCard,
  healthSummary,
  lxcList,
  entityTable,
  knowledgeResults,
  blastRadius,
  activityLog,
  fleetSnapshot,
  metrics,
];

// By the tool's name, or by the card a result asks for.
export function matches(kind: CardKind, call: ToolCall): boolean {
  if (kind.tools.includes(call.name)) return true;
  return isObject(call.result) && call.result.__renderer === kind.key;
}
