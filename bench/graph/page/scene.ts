import { healthColor } from '../../../frontend/src/domain/health';
import {
  buildGraph,
  relationColor,
  relationColors,
  type BuiltGraph,
} from '../../../frontend/src/operations/graph/model';
import type { Scene } from '../../../frontend/src/operations/graph/painter';
import type { GraphView } from '../../../frontend/src/foundation/records';

// The picture every technique draws: all nodes shown, nothing hovered or searched.
export function plainScene(view: GraphView): { built: BuiltGraph; scene: Scene } {
  const built = buildGraph(view);
  const colors = relationColors(built.links.map((link) => link.type));
  const health = view.health ?? {};
  return {
    built,
    scene: {
      nodes: built.nodes.map((node) => ({
        node,
        fill: healthColor(health[node.id]),
        opacity: 1,
        highlighted: false,
        inSearch: false,
        alwaysLabelled: false,
      })),
      edges: built.links.map((link) => ({
        link,
        color: relationColor(colors, link.type),
        opacity: 0.45,
        width: 1.2,
        emphasized: false,
      })),
    },
  };
}
