import type { SimulationLinkDatum, SimulationNodeDatum } from 'd3-force';
import type { Entity, GraphView } from '../../data/records';

// The drawing space every graph lives in; the drawing is scaled into its box.
export const drawingWidth = 1200;
export const drawingHeight = 800;

export const relationPalette = [
  '#58a6ff',
  '#3fb950',
  '#d29922',
  '#f85149',
  '#bc8cff',
  '#39c5cf',
  '#f0883e',
  '#db61a2',
] as const;
export const fallbackRelationColor = '#30363d';
export const highlightColor = '#e6edf3';
export const darkStroke = '#0d1117';
export const mutedLabelColor = '#8b949e';

export interface GraphNode extends SimulationNodeDatum {
  id: string;
  slug: string;
  name: string;
  type: string;
  degree: number;
  radius: number;
  entity: Entity;
}

export interface GraphLink extends SimulationLinkDatum<GraphNode> {
  source: GraphNode;
  target: GraphNode;
  type: string;
}

export interface Position {
  x?: number;
  y?: number;
  vx?: number;
  vy?: number;
}

export interface BuiltGraph {
  nodes: GraphNode[];
  links: GraphLink[];
  // Edges naming an end that is not in the answer: they cannot be laid out, so they are left out.
  dropped: number;
}

export function nodeRadius(degree: number): number {
  return 5 + Math.min(1.6 * Math.sqrt(degree), 7);
}

// Turns a server answer into layout records. Edge ends are named by slug, or by id when no slug
// matches; nodes that were already shown keep where they were, so a reload does not scramble the
// picture.
export function buildGraph(view: GraphView, previous: ReadonlyMap<string, Position> = new Map()): BuiltGraph {
  const rawNodes = Array.isArray(view.nodes) ? view.nodes : [];
  const rawEdges = Array.isArray(view.edges) ? view.edges : [];
  const idOfSlug = new Map<string, string>();
  const byId = new Map<string, GraphNode>();
  const nodes: GraphNode[] = [];
  for (const entity of rawNodes) {
    if (!entity || typeof entity.id !== 'string' || byId.has(entity.id)) continue;
    const node: GraphNode = {
      id: entity.id,
      slug: entity.slug ?? entity.id,
      name: entity.name ?? '',
      type: entity.type ?? '',
      degree: 0,
      radius: 5,
      entity,
    };
    const before = previous.get(entity.id);
    if (before && before.x !== undefined && before.y !== undefined) {
      node.x = before.x;
      node.y = before.y;
      node.vx = before.vx ?? 0;
      node.vy = before.vy ?? 0;
    }
    byId.set(node.id, node);
    idOfSlug.set(node.slug, node.id);
    nodes.push(node);
  }
  const links: GraphLink[] = [];
  let dropped = 0;
  for (const edge of rawEdges) {
    if (!edge) continue;
    const source = byId.get(idOfSlug.get(edge.source) ?? edge.source);
    const target = byId.get(idOfSlug.get(edge.target) ?? edge.target);
    if (!source || !target) {
      dropped += 1;
      continue;
    }
    source.degree += 1;
    target.degree += 1;
    links.push({ source, target, type: String(edge.type ?? '') });
  }
  for (const node of nodes) node.radius = nodeRadius(node.degree);
  return { nodes, links, dropped };
}

// Same nodes and the same edges: a reload that only changed health or names need not move anything.
export function sameStructure(a: BuiltGraph, b: BuiltGraph): boolean {
  if (a.nodes.length !== b.nodes.length || a.links.length !== b.links.length) return false;
  for (let i = 0; i < a.nodes.length; i++) if (a.nodes[i]!.id !== b.nodes[i]!.id) return false;
  for (let i = 0; i < a.links.length; i++) {
    const x = a.links[i]!;
    const y = b.links[i]!;
    if (x.source.id !== y.source.id || x.target.id !== y.target.id || x.type !== y.type) return false;
  }
  return true;
}

export function sortedDistinct(values: Iterable<string>): string[] {
  return [...new Set(values)].sort();
}

// The i-th relation type in sorted order takes palette colour i modulo 8.
export function relationColors(types: Iterable<string>): Record<string, string> {
  const colors: Record<string, string> = {};
  sortedDistinct(types).forEach((type, i) => {
    colors[type] = relationPalette[i % relationPalette.length]!;
  });
  return colors;
}

export function relationColor(colors: Record<string, string>, type: string): string {
  return Object.hasOwn(colors, type) ? colors[type]! : fallbackRelationColor;
}

export function markerId(type: string): string {
  return `arrow-${type.replace(/[^A-Za-z0-9]/g, '_')}`;
}
