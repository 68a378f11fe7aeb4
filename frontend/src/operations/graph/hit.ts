import type { GraphLink, GraphNode } from './model';
import type { Point } from './transform';

// Hit-testing in graph units. The picture is a bitmap, so what lies under the pointer is found here.

// The top-most node (drawn last) whose disc, widened to at least `minRadius`, holds the point.
export function nodeAt(
  nodes: ReadonlyArray<{ node: GraphNode }>,
  point: Point,
  minRadius: number,
): GraphNode | null {
  for (let i = nodes.length - 1; i >= 0; i--) {
    const node = nodes[i]!.node;
    if (node.x === undefined || node.y === undefined) continue;
    const r = Math.max(node.radius + 1, minRadius);
    const dx = point.x - node.x;
    const dy = point.y - node.y;
    if (dx * dx + dy * dy <= r * r) return node;
  }
  return null;
}

function distanceToSegment(p: Point, a: Point, b: Point): number {
  const dx = b.x - a.x;
  const dy = b.y - a.y;
  const length2 = dx * dx + dy * dy;
  const t = length2 === 0 ? 0 : Math.max(0, Math.min(1, ((p.x - a.x) * dx + (p.y - a.y) * dy) / length2));
  return Math.hypot(p.x - (a.x + t * dx), p.y - (a.y + t * dy));
}

// The nearest edge within `tolerance`, for its tooltip.
export function edgeAt(
  edges: ReadonlyArray<{ link: GraphLink }>,
  point: Point,
  tolerance: number,
): GraphLink | null {
  let best: GraphLink | null = null;
  let bestDistance = tolerance;
  for (const { link } of edges) {
    const a = { x: link.source.x ?? 0, y: link.source.y ?? 0 };
    const b = { x: link.target.x ?? 0, y: link.target.y ?? 0 };
    const distance = distanceToSegment(point, a, b);
    if (distance <= bestDistance) {
      best = link;
      bestDistance = distance;
    }
  }
  return best;
}

export type Direction = 'left' | 'right' | 'up' | 'down';

const directions: Record<Direction, Point> = {
  left: { x: -1, y: 0 },
  right: { x: 1, y: 0 },
  up: { x: 0, y: -1 },
  down: { x: 0, y: 1 },
};

// For arrow keys: the closest node that lies in the given direction, preferring ones straight
// ahead over ones off to the side.
export function nearestInDirection(
  from: GraphNode,
  nodes: ReadonlyArray<{ node: GraphNode }>,
  direction: Direction,
): GraphNode | null {
  const d = directions[direction];
  let best: GraphNode | null = null;
  let bestScore = Infinity;
  for (const { node } of nodes) {
    if (node === from || node.x === undefined || node.y === undefined) continue;
    const dx = node.x - (from.x ?? 0);
    const dy = node.y - (from.y ?? 0);
    const ahead = dx * d.x + dy * d.y;
    if (ahead <= 0) continue;
    const aside = Math.abs(dx * d.y - dy * d.x);
    if (aside > ahead * 2) continue;
    const score = ahead + 2 * aside;
    if (score < bestScore) {
      best = node;
      bestScore = score;
    }
  }
  return best;
}
