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
