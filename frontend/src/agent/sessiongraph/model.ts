import type { Entity, GraphEdge, GraphView } from '../../data/records';
import { onPageReset } from '../../data/state';

export interface SessionNode extends Entity {
  degree: number;
  x?: number;
  y?: number;
  vx?: number;
  vy?: number;
  fx?: number | null;
  fy?: number | null;
}

export interface SessionEdge {
  source: string;
  target: string;
  type: string;
}

export interface Shown {
  nodes: SessionNode[];
  edges: SessionEdge[];
}

// Checks and executions are bookkeeping of the agent's work, not part of the fleet's picture.
const hiddenTypes = new Set(['check', 'execution']);

// The neighbourhoods asked for at once.
export const batchSize = 4;

export function nodeRadius(degree: number): number {
  return 6 + Math.min(Math.sqrt(degree) * 1.5, 6);
}

export function nodeLabel(slug: string): string {
  const colon = slug.lastIndexOf(':');
  return colon < 0 ? slug : slug.slice(colon + 1);
}

const edgeKey = (edge: SessionEdge) => `${edge.source}\u0000${edge.target}\u0000${edge.type}`;

// What the graph has learnt from the server about one conversation, for the life of the page:
// each slug is asked for once, however often it is mentioned and however often the panel is drawn
// anew; an unknown entity or a failed request is remembered as not found. The entities in an
// answer's neighbourhood are learnt with it, so a slug already seen there is not asked for.
export class SessionGraphModel {
  private readonly cache = new Map<string, SessionNode | null>();
  private readonly fetching = new Set<string>();
  private readonly known = new Map<string, SessionEdge>();
  private shown: Shown = { nodes: [], edges: [] };
  // Counts the rebuilds that changed the picture.
  builds = 0;

  constructor(
    private readonly fetchNeighbourhood: (slug: string) => Promise<GraphView | null>,
    private readonly batch = batchSize,
  ) {}

  // Asks for every slug neither known nor on its way, a few at a time; resolves once all have
  // settled, with whether anything was asked.
  async fetchMissing(slugs: readonly string[]): Promise<boolean> {
    const queue = slugs.filter((slug) => !this.cache.has(slug) && !this.fetching.has(slug));
    if (queue.length === 0) return false;
    for (const slug of queue) this.fetching.add(slug);
    const next = async (): Promise<void> => {
      for (let slug = queue.shift(); slug !== undefined; slug = queue.shift()) {
        // Learnt from an earlier answer meanwhile.
        if (this.cache.has(slug)) {
          this.fetching.delete(slug);
          continue;
        }
        let view: GraphView | null = null;
        try {
          view = await this.fetchNeighbourhood(slug);
        } catch {
          view = null;
        }
        this.fetching.delete(slug);
        this.learnView(slug, view);
      }
    };
    await Promise.all(Array.from({ length: Math.min(this.batch, queue.length) }, next));
    return true;
  }

  private learnView(slug: string, view: GraphView | null): void {
    const own = view?.nodes?.find((n) => n?.slug === slug);
    if (!view || !own) {
      this.cache.set(slug, null);
      return;
    }
    for (const node of view.nodes ?? [])
      if (node && typeof node.slug === 'string' && !this.cache.get(node.slug))
        this.cache.set(node.slug, { ...node, degree: 0 });
    for (const edge of view.edges ?? []) this.learn(edge);
  }

  private learn(edge: GraphEdge): void {
    if (!edge || typeof edge.source !== 'string' || typeof edge.target !== 'string') return;
    const copy = { source: edge.source, target: edge.target, type: String(edge.type ?? '') };
    const key = edgeKey(copy);
    if (!this.known.has(key)) this.known.set(key, copy);
  }

  get current(): Shown {
    return this.shown;
  }

  // A health change the live stream announced: the node takes its colour. True when a shown node
  // changed.
  setHealth(slug: string, health: string): boolean {
    const cached = this.cache.get(slug);
    if (cached) this.cache.set(slug, { ...cached, health });
    const node = this.shown.nodes.find((n) => n.slug === slug);
    if (!node || node.health === health) return false;
    node.health = health;
    return true;
  }

  // The picture for these mentioned slugs; null when it shows the same entities already, which is
  // what every frame of a streaming reply meets.
  rebuild(slugs: readonly string[]): Shown | null {
    const candidates: SessionNode[] = [];
    const chosen = new Set<string>();
    for (const slug of slugs) {
      const node = this.cache.get(slug);
      if (!node || hiddenTypes.has(node.type) || chosen.has(slug)) continue;
      chosen.add(slug);
      candidates.push(node);
    }
    const before = this.shown.nodes;
    if (before.length === candidates.length && before.every((n) => chosen.has(n.slug))) return null;

    const edges = [...this.known.values()]
      .filter((e) => chosen.has(e.source) && chosen.has(e.target))
      .map((e) => ({ ...e }));
    const degree = new Map<string, number>();
    for (const edge of edges) {
      degree.set(edge.source, (degree.get(edge.source) ?? 0) + 1);
      degree.set(edge.target, (degree.get(edge.target) ?? 0) + 1);
    }
    const previous = new Map(before.map((n) => [n.slug, n]));
    const nodes = candidates.map((node) => {
      const old = previous.get(node.slug);
      const next: SessionNode = { ...node, degree: degree.get(node.slug) ?? 0 };
      if (old) {
        next.x = old.x;
        next.y = old.y;
        next.vx = old.vx;
        next.vy = old.vy;
      }
      return next;
    });
    this.shown = { nodes, edges };
    this.builds += 1;
    return this.shown;
  }
}

// One model per conversation for the page. A new conversation's model goes with it when the server
// names it.
const models = new Map<string | null, SessionGraphModel>();

export function modelFor(
  session: string | null,
  fetchNeighbourhood: (slug: string) => Promise<GraphView | null>,
  namedFrom?: string | null,
): SessionGraphModel {
  let model = models.get(session);
  if (!model && session !== null && namedFrom === null && models.has(null)) {
    model = models.get(null)!;
    models.delete(null);
  }
  if (!model) model = new SessionGraphModel(fetchNeighbourhood);
  models.set(session, model);
  return model;
}

onPageReset(() => models.clear());
