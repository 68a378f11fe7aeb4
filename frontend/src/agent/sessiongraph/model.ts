import type { Entity, GraphEdge, GraphView } from '../../data/records';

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

export function nodeRadius(degree: number): number {
  return 6 + Math.min(Math.sqrt(degree) * 1.5, 6);
}

export function nodeLabel(slug: string): string {
  const colon = slug.lastIndexOf(':');
  return colon < 0 ? slug : slug.slice(colon + 1);
}

const edgeKey = (edge: SessionEdge) => `${edge.source}\u0000${edge.target}\u0000${edge.type}`;

// What the graph has learnt from the server, for as long as the graph exists: each slug is asked
// for once, however often it is mentioned; an unknown entity or a failed request is remembered
// as not found.
export class SessionGraphModel {
  private readonly cache = new Map<string, SessionNode | null>();
  private readonly fetching = new Set<string>();
  private readonly known = new Map<string, SessionEdge>();
  private shown: Shown = { nodes: [], edges: [] };
  // Counts the rebuilds that changed the picture.
  builds = 0;

  constructor(private readonly fetchNeighbourhood: (slug: string) => Promise<GraphView | null>) {}

  // Asks for every slug neither cached nor on its way; resolves once the whole batch settled,
  // with whether anything was asked.
  async fetchMissing(slugs: readonly string[]): Promise<boolean> {
    const missing = slugs.filter((slug) => !this.cache.has(slug) && !this.fetching.has(slug));
    if (missing.length === 0) return false;
    for (const slug of missing) this.fetching.add(slug);
    await Promise.all(
      missing.map(async (slug) => {
        let view: GraphView | null = null;
        try {
          view = await this.fetchNeighbourhood(slug);
        } catch {
          view = null;
        }
        this.fetching.delete(slug);
        const node = view?.nodes?.find((n) => n?.slug === slug);
        if (!view || !node) {
          this.cache.set(slug, null);
          return;
        }
        this.cache.set(slug, { ...node, degree: 0 });
        for (const edge of view.edges ?? []) this.learn(edge);
      }),
    );
    return true;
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
