import type { Entity, Execution, GraphView } from '../records';
import { failed, succeeded, type Outcome } from '../outcome';
import { RequestError } from './client';
import { fetchEntities, fetchGraph } from './inventory';
import { fetchTargetExecutions } from './operations';

export interface EntityTask {
  task: Entity;
  executionCount: number;
}

// A neighbourhood cut by the server may miss tasks that reach the entity only through one of its
// executions; then each execution's own neighbourhood is asked for, up to this many.
export const EXECUTION_GRAPHS = 24;

interface Found {
  task: Entity;
  direct: boolean;
  executions: Set<string>;
}

// The tasks in the graphs, with how they reach the entity: an "involves" edge to it, or to one of
// its executions (named by slug or by id).
function collect(
  entity: Entity,
  executionIds: ReadonlySet<string>,
  graphs: readonly GraphView[],
): Map<string, Found> {
  const found = new Map<string, Found>();
  for (const graph of graphs) {
    const nodes = Array.isArray(graph.nodes) ? graph.nodes : [];
    const bySlug = new Map<string, Entity>();
    const byId = new Map<string, Entity>();
    for (const node of nodes) {
      if (!node || typeof node.id !== 'string') continue;
      bySlug.set(node.slug, node);
      byId.set(node.id, node);
    }
    for (const edge of Array.isArray(graph.edges) ? graph.edges : []) {
      if (edge?.type !== 'involves') continue;
      const source = bySlug.get(edge.source) ?? byId.get(edge.source);
      if (source?.type !== 'task') continue;
      let entry = found.get(source.id);
      if (!entry) found.set(source.id, (entry = { task: source, direct: false, executions: new Set() }));
      if (edge.target === entity.slug || edge.target === entity.id) entry.direct = true;
      const target = bySlug.get(edge.target) ?? byId.get(edge.target);
      const targetId = target?.id ?? edge.target;
      if ((target?.type ?? 'execution') === 'execution' && executionIds.has(targetId))
        entry.executions.add(targetId);
    }
  }
  return found;
}

// The task entities that acted on an entity: linked to it directly, or through one of its
// executions. The entity's neighbourhood two steps out holds both (task → entity, and task →
// execution → entity), so one graph request does where one per task entity did before; only a
// neighbourhood the server cut adds one request per execution, a bounded number. The task list
// gives the order; tasks it does not hold (its page is full) follow in the graph's order.
export async function entityTasks(entity: Entity): Promise<Outcome<EntityTask[]>> {
  const [executions, tasks, graph] = await Promise.all([
    fetchTargetExecutions.outcome(entity.id),
    fetchEntities.outcome({ type: 'task' }),
    fetchGraph.outcome({ root: entity.slug, depth: 2 }),
  ]);
  if (!graph.ok) return graph;
  if (!executions.ok) return executions;
  const executionIds = new Set(executions.value.map((execution: Execution) => execution.id));
  const graphs: GraphView[] = [graph.value];
  if (graph.value.truncated) {
    const around = await Promise.all(
      [...executionIds].slice(0, EXECUTION_GRAPHS).map((id) => fetchGraph.outcome({ root: id, depth: 1 })),
    );
    const lost = around.find((outcome) => !outcome.ok && outcome.failure.kind === 'no-reply');
    if (lost && !lost.ok) return failed(lost.failure);
    for (const outcome of around) if (outcome.ok) graphs.push(outcome.value);
  }
  const found = collect(entity, executionIds, graphs);
  const listed = tasks.ok ? tasks.value : [];
  const order = new Map(listed.map((task, index) => [task.id, index]));
  const linked = [...found.values()]
    .filter((entry) => entry.direct || entry.executions.size > 0)
    .map((entry, index) => ({ entry, rank: order.get(entry.task.id) ?? order.size + index }));
  linked.sort((a, b) => a.rank - b.rank);
  return succeeded(
    linked.map(({ entry }) => {
      const at = order.get(entry.task.id);
      return { task: at === undefined ? entry.task : listed[at]!, executionCount: entry.executions.size };
    }),
  );
}

// The plain form: a refusal gives no tasks; no reply at all fails the call.
export async function tasksForEntity(entity: Entity): Promise<EntityTask[]> {
  const outcome = await entityTasks(entity);
  if (outcome.ok) return outcome.value;
  if (outcome.failure.kind === 'no-reply')
    throw new RequestError('no-reply', '/api/v1/graph', new Error(outcome.failure.reason));
  return [];
}
