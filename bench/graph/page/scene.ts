import { healthColor } from "../../../frontend/src/ui/fleet/health";
import type { GraphView } from "../../../frontend/src/data/records";
import {
  buildGraph,
  relationColor,
  relationColors,
  type BuiltGraph,
} from "../../../frontend/src/operations/graph/model";
import type { Scene } from "../../../frontend/src/operations/graph/painter";

// The picture the SVG techniques draw: every node shown, nothing hovered or searched, as the
// console's graph shows a fresh load.
export function plainScene(view: GraphView): {
  built: BuiltGraph;
  scene: Scene;
} {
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
