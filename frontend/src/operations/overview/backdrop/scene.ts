// The overview's backdrop as data: which nodes and edges are kept, where they sit, and where a
// point lands on the canvas at a moment. Free of the DOM so that it can be tested and measured.
import { forceCenter, forceLink, forceSimulation } from 'd3-force';
import { exactCollide, exactManyBody } from './forces';
import type { GraphView } from '../../../data/records';

export const NODE_CAP = 260;

export interface BackdropNode {
  id: string;
  slug: string;
  degree: number;
  // Depth from 0 (far) to 1 (near): nearer points drift further and are drawn larger.
  z: number;
  x: number;
  y: number;
}

export interface BackdropEdge {
  source: BackdropNode;
  target: BackdropNode;
  // Drawn at the mean depth of its ends.
  z: number;
}

export interface Scene {
  nodes: BackdropNode[];
  edges: BackdropEdge[];
  health: Record<string, string>;
}

export function nodeRadius(degree: number): number {
  return 3 + Math.min(1.4 * Math.sqrt(degree), 7);
}

export function layoutTicks(nodeCount: number): number {
  return Math.min(400, Math.max(120, 2 * nodeCount));
}

interface Kept {
  nodes: BackdropNode[];
  links: Array<{ source: string; target: string }>;
}

// The best-connected nodes (at most NODE_CAP; ties keep the reply's order) and the edges between
// them, with both ends named by id.
export function keepGraph(view: GraphView, random: () => number = Math.random): Kept {
  const idOf = new Map<string, string>();
  for (const node of view.nodes ?? []) idOf.set(node.slug, node.id);
  // An end that names no known slug is taken as an id.
  const resolve = (end: string) => idOf.get(end) ?? end;

  const degree = new Map<string, number>();
  const links = (view.edges ?? []).map((edge) => {
    const link = { source: resolve(edge.source), target: resolve(edge.target) };
    degree.set(link.source, (degree.get(link.source) ?? 0) + 1);
    degree.set(link.target, (degree.get(link.target) ?? 0) + 1);
    return link;
  });

  let nodes: BackdropNode[] = (view.nodes ?? []).map((node) => ({
    id: node.id,
    slug: node.slug,
    degree: degree.get(node.id) ?? 0,
    z: random(),
    // Unplaced: the simulation seeds its own starting spiral.
    x: Number.NaN,
    y: Number.NaN,
  }));
  if (nodes.length > NODE_CAP) {
    // Array.prototype.sort is stable.
    nodes = [...nodes].sort((a, b) => b.degree - a.degree).slice(0, NODE_CAP);
  }
  const kept = new Set(nodes.map((node) => node.id));
  return { nodes, links: links.filter((link) => kept.has(link.source) && kept.has(link.target)) };
}

// Lays the kept graph out once, all ticks at once; it is never animated.
export function layoutGraph({ nodes, links }: Kept): BackdropEdge[] {
  const simulation = forceSimulation<BackdropNode>(nodes)
    .force(
      'link',
      forceLink<BackdropNode, { source: string | BackdropNode; target: string | BackdropNode }>(links)
        .id((node) => node.id)
        .distance(60)
        .strength(0.5),
    )
    .force('charge', exactManyBody<BackdropNode>(-140, 360))
    .force('center', forceCenter(0, 0))
    .force(
      'collide',
      exactCollide<BackdropNode>((node) => nodeRadius(node.degree) + 6),
    )
    .stop();
  simulation.tick(layoutTicks(nodes.length));
  // The link force has replaced each end's id by its node.
  return (links as unknown as Array<{ source: BackdropNode; target: BackdropNode }>).map((link) => ({
    source: link.source,
    target: link.target,
    z: (link.source.z + link.target.z) / 2,
  }));
}

export function buildScene(view: GraphView, random: () => number = Math.random): Scene {
  const kept = keepGraph(view, random);
  const edges = layoutGraph(kept);
  return { nodes: kept.nodes, edges, health: { ...(view.health ?? {}) } };
}

export interface Drift {
  dx: number;
  dy: number;
  zoom: number;
}

// The slow wander of the whole drawing, t in seconds since the page loaded.
export function drift(t: number): Drift {
  return {
    dx: 70 * Math.sin(0.05 * t) + 40 * Math.sin(0.017 * t),
    dy: 60 * Math.cos(0.043 * t) + 30 * Math.sin(0.023 * t),
    zoom: 0.82 + 0.03 * Math.sin(0.03 * t),
  };
}

export interface Camera {
  x: number;
  y: number;
  targetX: number;
  targetY: number;
}

export const PARALLAX = 90;

// The pointer's place in the backdrop, as fractions of its size, pulls the camera the other way.
export function aimCamera(camera: Camera, fx: number, fy: number): void {
  camera.targetX = -PARALLAX * (fx - 0.5);
  camera.targetY = -PARALLAX * (fy - 0.5);
}

// Each frame the camera closes 5% of the distance to its target.
export function easeCamera(camera: Camera): void {
  camera.x += (camera.targetX - camera.x) * 0.05;
  camera.y += (camera.targetY - camera.y) * 0.05;
}

// Where the graph's origin lands for depth z, and the scale: a point (x, y) is drawn at
// (ox + scale·x, oy + scale·y).
export function depthOrigin(
  cx: number,
  cy: number,
  z: number,
  d: Drift,
  camera: Pick<Camera, 'x' | 'y'>,
): { ox: number; oy: number } {
  const depth = 0.5 + z;
  return { ox: cx + d.zoom * (d.dx + camera.x) * depth, oy: cy + d.zoom * (d.dy + camera.y) * depth };
}

export type HealthLevel = 'healthy' | 'degraded' | 'down' | 'unknown';

// Anything but the three named values, a node missing from the map included, is drawn grey.
export function healthLevel(health: string | null | undefined): HealthLevel {
  return health === 'healthy' || health === 'degraded' || health === 'down' ? health : 'unknown';
}
