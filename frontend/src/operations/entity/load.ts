import {
  entityTasks,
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
  type EntityTask,
} from '../../data/api';
import type { Failure, Outcome } from '../../data/outcome';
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
  // The sections whose request failed, and why: each says so instead of its empty text.
  failures?: Partial<Record<SectionData, Failure>>;
  // The lists that filled the server's page: the server may hold more than they show.
  cut?: Partial<Record<SectionData, boolean>>;
}

export type SectionData =
  | 'relations'
  | 'metrics'
  | 'events'
  | 'signals'
  | 'tasks'
  | 'knowledge'
  | 'content'
  | 'checks'
  | 'activity'
  | 'audit';

export type DetailLoad =
  | { status: 'found'; detail: EntityDetail }
  // Only a 404 says the entity does not exist.
  | { status: 'missing' }
  // Anything else: the entity may well exist, so what failed is said instead.
  | { status: 'failed'; failure: Failure };

// The entity first (its id addresses everything else), then every list at once. A list whose
// request failed is empty and named in `failures`; the rest of the panel stands.
export async function loadEntityDetail(slug: string): Promise<DetailLoad> {
  const record = await fetchEntity.outcome(slug);
  if (!record.ok) {
    const { failure } = record;
    return failure.kind === 'refused' && failure.status === 404
      ? { status: 'missing' }
      : { status: 'failed', failure };
  }
  const entity = record.value;
  const id = entity.id;
  const failures: Partial<Record<SectionData, Failure>> = {};
  const cut: Partial<Record<SectionData, boolean>> = {};
  const take = async <T, R>(
    key: SectionData,
    request: Promise<Outcome<T>>,
    empty: R,
    pick: (value: T) => R,
  ): Promise<R> => {
    const outcome = await request;
    if (outcome.ok) {
      if (outcome.cut) cut[key] = true;
      return pick(outcome.value);
    }
    failures[key] = outcome.failure;
    return empty;
  };
  const same = <T>(value: T) => value;
  const [relations, metrics, events, signals, tasks, knowledge, content, checks, activity, audit] =
    await Promise.all([
      take('relations', fetchGraph.outcome({ root: id, depth: 1 }), [] as GraphEdge[], (graph) =>
        Array.isArray(graph.edges) ? graph.edges : [],
      ),
      take('metrics', fetchMetrics.outcome(id), [] as MetricSeries[], same),
      take('events', fetchEntityEvents.outcome(id), [] as EntityEvent[], same),
      take('signals', fetchEntitySignals.outcome(id), [] as Signal[], same),
      take('tasks', entityTasks(entity), [] as EntityTask[], same),
      take('knowledge', fetchEntityKnowledge.outcome(id), [] as LinkedKnowledgeItem[], same),
      KNOWLEDGE_TYPES.has(entity.type)
        ? take('content', fetchKnowledgeContent.outcome(id), null as KnowledgeContent | null, (value) =>
            typeof value?.content === 'string' ? value : null,
          )
        : Promise.resolve(null),
      take('checks', fetchChecks.outcome(entity.slug), [] as EntityCheck[], same),
      take('activity', fetchAgentActivity.outcome(id), [] as ActivityItem[], same),
      take('audit', fetchAudit.outcome(id), [] as AuditEntry[], same),
    ]);
  return {
    status: 'found',
    detail: {
      entity,
      relations,
      metrics,
      events,
      signals,
      tasks,
      knowledge,
      content,
      checks,
      activity,
      audit,
      ...(Object.keys(failures).length ? { failures } : {}),
      ...(Object.keys(cut).length ? { cut } : {}),
    },
  };
}
