import { flushSync, mount } from "svelte";
import "./bench.css";
import { fetchGraph } from "../../../frontend/src/data/api/inventory";
import EntityGraph from "../../../frontend/src/operations/graph/EntityGraph.svelte";
import { createLayout } from "../../../frontend/src/operations/graph/layout";
import {
  boxToDrawing,
  fitView,
  identityView,
  placeDrawing,
  type ViewTransform,
} from "../../../frontend/src/operations/graph/transform";
import { plainScene } from "./scene";
import SvgEachHost from "./SvgEachHost.svelte";
import { svgDirect } from "./svgDirect";

// One drawing technique in a box of the explorer's size. "canvas" is the console's own graph
// component; the others draw the same picture from the same layout as SVG. The box's
// data-layout reads "running" while the layout moves and "settled" once it rests, as the
// console's graph does.
const variant = new URLSearchParams(location.search).get("variant") ?? "canvas";
const box = document.getElementById("box")!;

if (variant === "canvas") {
  mount(EntityGraph, {
    target: box,
    props: {
      category: "fleet",
      selectedSlug: null,
      onSelect: () => {},
      depth: null,
      search: "",
      reloadToken: 0,
      resetToken: 0,
    },
  });
} else {
  await drawPlain();
}

async function drawPlain(): Promise<void> {
  box.classList.add("plain");
  const answer = await fetchGraph({ includeStatus: true });
  if (!answer) throw new Error("no graph");
  const { built, scene } = plainScene(answer);
  let view: ViewTransform = identityView;
  let draw: (view: ViewTransform) => void;
  if (variant === "svg-direct") {
    draw = svgDirect(box, scene).draw;
  } else {
    const host = mount(SvgEachHost, { target: box, props: { scene } });
    draw = (next) => {
      host.draw(next);
      flushSync();
    };
  }
  box.setAttribute("role", "application");
  box.setAttribute("aria-label", "Entity graph");

  let pan: { x: number; y: number; vx: number; vy: number } | null = null;
  let pending = false;
  const drawingPoint = (event: PointerEvent) => {
    const rect = box.getBoundingClientRect();
    return boxToDrawing(placeDrawing(rect.width, rect.height), {
      x: event.clientX - rect.left,
      y: event.clientY - rect.top,
    });
  };
  box.addEventListener("pointerdown", (event) => {
    box.setPointerCapture(event.pointerId);
    const p = drawingPoint(event);
    pan = { x: p.x, y: p.y, vx: view.x, vy: view.y };
  });
  box.addEventListener("pointermove", (event) => {
    if (!pan) return;
    const p = drawingPoint(event);
    view = { ...view, x: pan.vx + p.x - pan.x, y: pan.vy + p.y - pan.y };
    if (pending) return;
    pending = true;
    requestAnimationFrame(() => {
      pending = false;
      draw(view);
    });
  });
  box.addEventListener("pointerup", () => (pan = null));

  const simulation = createLayout(built.nodes, built.links);
  box.dataset.layout = "running";
  simulation.on("tick", () => draw(view));
  const settle = () => {
    if (box.dataset.layout === "settled") return;
    simulation.stop();
    view = fitView(built.nodes) ?? view;
    draw(view);
    box.dataset.layout = "settled";
  };
  simulation.on("end", settle);
  // The slow techniques are measured over the first seconds of their layout, not all of it.
  setTimeout(
    settle,
    Number(new URLSearchParams(location.search).get("limit") ?? 60_000),
  );
}
