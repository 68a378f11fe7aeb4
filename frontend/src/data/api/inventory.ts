import type {
  BlastRadiusItem,
  Entity,
  EntityCheck,
  EntityEvent,
  EntityType,
  GraphView,
  MetricSeries,
  Summary,
} from '../records';
import type { Outcome } from '../outcome';
import { changeRecord, listOperation, recordOperation, replyHeader, segment, withQuery } from './client';

export const fetchSummary = recordOperation<Summary>(() => '/api/v1/dashboard/summary');

// The version the server names in its replies' X-Halvo-Version header; null when it names none.
export function fetchServerVersion(): Promise<Outcome<string | null>> {
  return replyHeader('/api/v1/dashboard/summary', 'X-Halvo-Version');
}

export type EntityFilter = { type: string; domain?: never } | { domain: string; type?: never };

// The server's page for entity lists.
export const ENTITY_PAGE = 200;

export const fetchEntities = listOperation<Entity, [EntityFilter]>((filter) => {
  const by: [string, string] =
    filter.type !== undefined ? ['type', filter.type] : ['domain', filter.domain ?? ''];
  return { path: withQuery('/api/v1/entities', [by, ['limit', ENTITY_PAGE]]), key: 'items', limit: ENTITY_PAGE };
});

export const fetchEntity = recordOperation<Entity, [string]>((slug) => `/api/v1/entities/${segment(slug)}`);

export const fetchBlastRadius = listOperation<BlastRadiusItem, [string]>((slug) => ({
  path: `/api/v1/entities/${segment(slug)}/blast-radius`,
  key: 'items',
}));

export const fetchOntology = listOperation<EntityType>(() => ({ path: '/api/v1/ontology', key: 'entity_types' }));

export interface GraphOptions {
  root?: string | null;
  depth?: number | null;
  includeStatus?: boolean;
}

export const fetchGraph = recordOperation<GraphView, [GraphOptions?]>((options = {}) =>
  withQuery('/api/v1/graph', [
    ['root', options.root || undefined],
    ['depth', options.depth || undefined],
    ['include', options.includeStatus ? 'status' : undefined],
  ]),
);

export const fetchMetrics = listOperation<MetricSeries, [string]>((entityId) => ({
  path: withQuery('/api/v1/metrics', [
    ['entity_id', entityId],
    ['rollup', 'auto'],
  ]),
  key: 'items',
}));

export const fetchEntityEvents = listOperation<EntityEvent, [string]>((entityId) => ({
  path: withQuery('/api/v1/events', [
    ['entity_id', entityId],
    ['limit', 50],
  ]),
  key: 'items',
  limit: 50,
}));

export const fetchChecks = listOperation<EntityCheck, [string]>((slug) => ({
  path: withQuery('/api/v1/checks', [
    ['target', slug],
    ['limit', 50],
  ]),
  key: 'items',
  limit: 50,
}));

export interface CheckChanges {
  enabled?: boolean;
}

// The version travels as an entity tag; the server refuses the change when it is stale.
export function updateCheck(
  checkId: string,
  version: number,
  changes: CheckChanges,
): Promise<Outcome<EntityCheck>> {
  return changeRecord(`/api/v1/checks/${segment(checkId)}`, {
    method: 'PATCH',
    headers: { 'If-Match': `"${version}"` },
    body: changes,
  });
}
