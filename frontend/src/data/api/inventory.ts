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
import { changeRecord, getList, getRecord, segment, withQuery, type Change } from './client';

export function fetchSummary(): Promise<Summary | null> {
  return getRecord('/api/v1/dashboard/summary');
}

export type EntityFilter = { type: string; domain?: never } | { domain: string; type?: never };

export function fetchEntities(filter: EntityFilter): Promise<Entity[]> {
  const by: [string, string] =
    filter.type !== undefined ? ['type', filter.type] : ['domain', filter.domain ?? ''];
  return getList(withQuery('/api/v1/entities', [by, ['limit', 200]]), 'items');
}

export function fetchEntity(slug: string): Promise<Entity | null> {
  return getRecord(`/api/v1/entities/${segment(slug)}`);
}

export function fetchBlastRadius(slug: string): Promise<BlastRadiusItem[]> {
  return getList(`/api/v1/entities/${segment(slug)}/blast-radius`, 'items');
}

export function fetchOntology(): Promise<EntityType[]> {
  return getList('/api/v1/ontology', 'entity_types');
}

export interface GraphOptions {
  root?: string | null;
  depth?: number | null;
  includeStatus?: boolean;
}

export function fetchGraph(options: GraphOptions = {}): Promise<GraphView | null> {
  return getRecord(
    withQuery('/api/v1/graph', [
      ['root', options.root || undefined],
      ['depth', options.depth || undefined],
      ['include', options.includeStatus ? 'status' : undefined],
    ]),
  );
}

export function fetchMetrics(entityId: string): Promise<MetricSeries[]> {
  return getList(
    withQuery('/api/v1/metrics', [
      ['entity_id', entityId],
      ['rollup', 'auto'],
    ]),
    'items',
  );
}

export function fetchEntityEvents(entityId: string): Promise<EntityEvent[]> {
  return getList(
    withQuery('/api/v1/events', [
      ['entity_id', entityId],
      ['limit', 50],
    ]),
    'items',
  );
}

export function fetchChecks(slug: string): Promise<EntityCheck[]> {
  return getList(
    withQuery('/api/v1/checks', [
      ['target', slug],
      ['limit', 50],
    ]),
    'items',
  );
}

export interface CheckChanges {
  enabled?: boolean;
}

// The version travels as an entity tag; the server refuses the change when it is stale.
export function updateCheck(
  checkId: string,
  version: number,
  changes: CheckChanges,
): Promise<Change<EntityCheck>> {
  return changeRecord(`/api/v1/checks/${segment(checkId)}`, {
    method: 'PATCH',
    headers: { 'If-Match': `"${version}"` },
    body: changes,
  });
}
