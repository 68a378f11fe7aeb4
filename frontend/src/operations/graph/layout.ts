import {
  forceCenter,
  forceCollide,
  forceLink,
  forceManyBody,
  forceSimulation,
  forceX,
  forceY,
  type Simulation,
} from 'd3-force';
import { drawingHeight, drawingWidth, type GraphLink, type GraphNode } from './model';

export type GraphSimulation = Simulation<GraphNode, GraphLink>;

// The force layout of the explorer's graph. It runs on the library's own animation timer; the
// caller draws on each tick.
export function createLayout(nodes: GraphNode[], links: GraphLink[]): GraphSimulation {
  const cx = drawingWidth / 2;
  const cy = drawingHeight / 2;
  return forceSimulation(nodes)
    .force(
      'link',
      forceLink<GraphNode, GraphLink>(links)
        .id((node) => node.id)
        .distance(70)
        .strength(0.6),
    )
    .force('charge', forceManyBody<GraphNode>().strength(-240).distanceMax(400))
    .force('center', forceCenter(cx, cy))
    .force(
      'collide',
      forceCollide<GraphNode>((node) => node.radius + 8),
    )
    .force('x', forceX<GraphNode>(cx).strength(0.04))
    .force('y', forceY<GraphNode>(cy).strength(0.04))
    .velocityDecay(0.32)
    .alphaDecay(0.035);
}

// Where the library would put nodes that have no position, done before the layout starts, so
// they can be drawn (and hit) before its first tick arrives from a worker.
export function placeUnpositioned(nodes: GraphNode[]): void {
  const angle = Math.PI * (3 - Math.sqrt(5));
  nodes.forEach((node, i) => {
    if (node.fx != null) node.x = node.fx;
    if (node.fy != null) node.y = node.fy;
    if (Number.isNaN(node.x ?? NaN) || Number.isNaN(node.y ?? NaN)) {
      const radius = 10 * Math.sqrt(0.5 + i);
      node.x = radius * Math.cos(i * angle);
      node.y = radius * Math.sin(i * angle);
    }
    if (Number.isNaN(node.vx ?? NaN) || Number.isNaN(node.vy ?? NaN)) node.vx = node.vy = 0;
  });
}
