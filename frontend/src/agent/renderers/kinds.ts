import type { ToolCall } from './call';
import { isObject } from './data';

// The nine cards in the order they are asked; the first whose test accepts a call draws it.
export interface CardKind {
  // What a result's `__renderer` names to ask for this card whatever the tool.
  key: string;
  tools: readonly string[];
  title: string;
  running: string;
  empty: string;
}

function kind(key: string, tools: string[], title: string, running: string, empty: string): CardKind {
  return { key, tools, title, running, empty };
}

export const entityCard = kind('entity_card', ['get_entity', 'whoami', 'explain'], '', 'loading…', 'no data');
export const healthSummary = kind(
  'health_summary',
  ['get_health_summary'],
  'Health summary',
  'loading…',
  'no data',
);
export const lxcList = kind('lxc_list', ['list_lxcs'], 'LXC containers', 'loading…', 'no data');
export const entityTable = kind(
  'entity_table',
  ['list_entities'],
  'Entities',
  'loading…',
  'No entities found',
);
export const knowledgeResults = kind(
  'knowledge_results',
  ['search_knowledge', 'get_entity_knowledge'],
  'Knowledge',
  'searching…',
  'no results',
);
export const blastRadius = kind(
  'blast_radius',
  ['get_blast_radius'],
  'Blast radius',
  'calculating…',
  'no affected entities found',
);
export const activityLog = kind(
  'change_log',
  ['get_change_history', 'get_agent_activity'],
  'Activity log',
  'loading…',
  'no entries',
);
export const fleetSnapshot = kind(
  'fleet_snapshot',
  ['get_state_snapshot'],
  'Fleet snapshot',
  'loading…',
  'no data',
);
export const metrics = kind('metric_chart', ['query_metrics'], 'Metrics', 'loading…', 'no data');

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
