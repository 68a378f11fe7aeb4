import type { Entity, GraphView } from '../records';
import { fetchEntities, fetchGraph } from './inventory';
import { fetchTargetExecutions } from './operations';

export interface EntityTask {
  task: Entity;
  executionCount: number;
}

function linkFor(
  entity: Entity,
  executionIds: Set<string>,
  graph: GraphView,
): { direct: boolean; count: number } {
  const idBySlug = new Map<string, string>();
  const typeById = new Map<string, string>();
  for (const node of graph.nodes ?? []) {
    idBySlug.set(node.slug, node.id);
    typeById.set(node.id, node.type);
  }
  let direct = false;
  let count = 0;
  for (const edge of graph.edges ?? []) {
    if (edge.type !== 'involves') continue;
    if (edge.target === entity.slug) direct = true;
    // An end that names no node's slug is a node id.
    const id = idBySlug.get(edge.target) ?? edge.target;
    if (typeById.get(id) === 'execution' && executionIds.has(id)) count += 1;
  }
  return { direct, count };
}

// The task entities that acted on an entity: linked to it directly, or through one of its executions.
// A task whose graph is refused is left out; a graph request without a reply fails the whole call.
export async function tasksForEntity(entity: Entity): Promise<EntityTask[]> {
  const [executions, tasks] = await Promise.all([
    fetchTargetExecutions(entity.id),
    fetchEntities({ type: 'task' }),
  ]);
  const executionIds = new Set(executions.map((execution) => execution.id));
  const graphs = await Promise.all(tasks.map((task) => fetchGraph({ root: task.slug, depth: 1 })));
  const found: EntityTask[] = [];
  tasks.forEach((task, index) => {
    const graph = graphs[index];
    if (!graph) return;
    const { direct, count } = linkFor(entity, executionIds, graph);
    if (direct || count > 0) found.push({ task, executionCount: count });
  });
  return found;
}
