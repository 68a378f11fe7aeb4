import {
  fetchAgentActivity,
  fetchAudit,
  fetchChecks,
  fetchEntity,
  fetchEntityEvents,
  fetchEntityKnowledge,
  fetchEntitySignals,
  fetchGraph,
  fetchKnowledgeContent,
  fetchMetrics,
  isRequestError,
  tasksForEntity,
  type EntityTask,
} from '../../data/api';
import type {
  ActivityItem,
  AuditEntry,
  Entity,
  EntityCheck,
  EntityEvent,
  GraphEdge,
  KnowledgeContent,
  LinkedKnowledgeItem,
  MetricSeries,
  Signal,
} from '../../data/records';

// Entity types whose record is a document with content of its own.
export const KNOWLEDGE_TYPES: ReadonlySet<string> = new Set(['document', 'investigation', 'runbook']);

export interface EntityDetail {
  entity: Entity;
  relations: GraphEdge[];
  metrics: MetricSeries[];
  events: EntityEvent[];
  signals: Signal[];
  tasks: EntityTask[];
  knowledge: LinkedKnowledgeItem[];
  content: KnowledgeContent | null;
  checks: EntityCheck[];
  activity: ActivityItem[];
  audit: AuditEntry[];
}

export type DetailLoad =
  | { status: 'found'; detail: EntityDetail }
  | { status: 'missing' }
  // No answer at all: the entity may well exist, so it is not reported as missing.
  | { status: 'unreachable' };

// A section whose request failed in any way shows its empty text; the rest of the panel stands.
function orEmpty<T>(request: Promise<T>, empty: T): Promise<T> {
  return request.catch(() => empty);
}

// The entity first (its id addresses everything else), then every list at once.
export async function loadEntityDetail(slug: string): Promise<DetailLoad> {
  let entity: Entity | null;
  try {
    entity = await fetchEntity(slug);
  } catch (error) {
    if (isRequestError(error) && error.failure === 'no-reply') return { status: 'unreachable' };
    entity = null;
  }
  if (!entity) return { status: 'missing' };

  const id = entity.id;
  const [relations, metrics, events, signals, tasks, knowledge, content, checks, activity, audit] =
    await Promise.all([
      orEmpty(
        fetchGraph({ root: id, depth: 1 }).then((graph) => graph?.edges ?? []),
        [] as GraphEdge[],
      ),
      orEmpty(fetchMetrics(id), []),
      orEmpty(fetchEntityEvents(id), []),
      orEmpty(fetchEntitySignals(id), []),
      orEmpty(tasksForEntity(entity), []),
      orEmpty(fetchEntityKnowledge(id), []),
      KNOWLEDGE_TYPES.has(entity.type) ? orEmpty(fetchKnowledgeContent(id), null) : Promise.resolve(null),
      orEmpty(fetchChecks(entity.slug), []),
      orEmpty(fetchAgentActivity(id), []),
      orEmpty(fetchAudit(id), []),
    ]);
  return {
    status: 'found',
    detail: {
      entity,
      relations: Array.isArray(relations) ? relations : [],
      metrics,
      events,
      signals,
      tasks,
      knowledge,
      content: typeof content?.content === 'string' ? content : null,
      checks,
      activity,
      audit,
    },
  };
}
