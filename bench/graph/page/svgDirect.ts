import {
  darkStroke,
  markerId,
  mutedLabelColor,
} from "../../../frontend/src/operations/graph/model";
import {
  edgeEnd,
  type Scene,
} from "../../../frontend/src/operations/graph/painter";
import type { ViewTransform } from "../../../frontend/src/operations/graph/transform";

const ns = "http://www.w3.org/2000/svg";

// SVG elements made once per scene; each frame writes only the attributes that move.
export function svgDirect(box: HTMLElement, scene: Scene) {
  const svg = document.createElementNS(ns, "svg");
  svg.setAttribute("viewBox", "0 0 1200 800");
  const defs = document.createElementNS(ns, "defs");
  const colors = new Map(scene.edges.map((e) => [e.link.type, e.color]));
  for (const [type, color] of colors) {
    const marker = document.createElementNS(ns, "marker");
    marker.setAttribute("id", markerId(type));
    marker.setAttribute("viewBox", "0 -4 8 8");
    marker.setAttribute("refX", "8");
    marker.setAttribute("markerWidth", "7");
    marker.setAttribute("markerHeight", "7");
    marker.setAttribute("orient", "auto");
    const path = document.createElementNS(ns, "path");
    path.setAttribute("d", "M0,-3.5L8,0L0,3.5");
    path.setAttribute("fill", color);
    marker.append(path);
    defs.append(marker);
  }
  svg.append(defs);
  const group = document.createElementNS(ns, "g");
  svg.append(group);
  const lines = scene.edges.map((edge) => {
    const line = document.createElementNS(ns, "line");
    line.setAttribute("stroke", edge.color);
    line.setAttribute("stroke-width", String(edge.width));
    line.setAttribute("opacity", String(edge.opacity));
    line.setAttribute("marker-end", `url(#${markerId(edge.link.type)})`);
    group.append(line);
    return line;
  });
  const nodes = scene.nodes.map((look) => {
    const g = document.createElementNS(ns, "g");
    const circle = document.createElementNS(ns, "circle");
    circle.setAttribute("r", String(look.node.radius));
    circle.setAttribute("fill", look.fill);
    circle.setAttribute("stroke", darkStroke);
    circle.setAttribute("stroke-width", "1.25");
    const label = document.createElementNS(ns, "text");
    label.setAttribute("y", String(look.node.radius + 12));
    label.setAttribute("text-anchor", "middle");
    label.setAttribute("fill", mutedLabelColor);
    label.setAttribute("stroke", darkStroke);
    label.setAttribute("paint-order", "stroke");
    label.textContent = look.node.slug;
    g.append(circle, label);
    group.append(g);
    return { g, label };
  });
  box.append(svg);
  let lastK = NaN;
  return {
    element: svg as Element,
    draw(view: ViewTransform) {
      group.setAttribute(
        "transform",
        `translate(${view.x},${view.y}) scale(${view.k})`,
      );
      scene.edges.forEach((edge, i) => {
        const end = edgeEnd(edge.link);
        const line = lines[i]!;
        line.setAttribute("x1", String(edge.link.source.x));
        line.setAttribute("y1", String(edge.link.source.y));
        line.setAttribute("x2", String(end.x));
        line.setAttribute("y2", String(end.y));
      });
      const labelled = view.k >= 0.8;
      scene.nodes.forEach((look, i) => {
        const node = nodes[i]!;
        node.g.setAttribute(
          "transform",
          `translate(${look.node.x},${look.node.y})`,
        );
        if (view.k !== lastK) {
          node.label.style.display = labelled ? "" : "none";
          node.label.setAttribute(
            "font-size",
            String(10 / Math.max(view.k, 1)),
          );
          node.label.setAttribute("stroke-width", String(3 / view.k));
        }
      });
      lastK = view.k;
    },
  };
}
