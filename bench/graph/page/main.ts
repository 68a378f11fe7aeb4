import { flushSync, mount } from 'svelte';
import { fetchGraph } from '../../../frontend/src/foundation/api/inventory';
import { createLayout } from '../../../frontend/src/operations/graph/layout';
import { GraphPainter } from '../../../frontend/src/operations/graph/painter';
import {
  boxToDrawing,
  fitView,
  identityView,
  placeDrawing,
  type ViewTransform,
} from '../../../frontend/src/operations/graph/transform';
import { plainScene } from './scene';
import SvgEachHost from './SvgEachHost.svelte';
import { svgDirect } from './svgDirect';

// What the benchmark reads back: one entry per layout tick, and the frames drawn while panning.
interface Probe {
  ready: boolean;
  settled: boolean;
  ticks: number[];
  draws: number[];
  drawMs: number[];
  k: number;
  nodes: number;
  edges: number;
}
const probe: Probe = {
  ready: false,
  settled: false,
  ticks: [],
  draws: [],
  drawMs: [],
  k: 1,
  nodes: 0,
  edges: 0,
};
(window as unknown as { probe: Probe }).probe = probe;

const variant = new URLSearchParams(location.search).get('variant') ?? 'canvas';
const box = document.getElementById('box')!;
const params = new URLSearchParams(location.search);

const answer = await fetchGraph({ includeStatus: true });
if (!answer) throw new Error('no graph');
const { built, scene } = plainScene(answer);
probe.nodes = built.nodes.length;
probe.edges = built.links.length;

let view: ViewTransform = identityView;
let draw: (view: ViewTransform) => void;

if (variant === 'canvas') {
  const canvas = document.createElement('canvas');
  box.append(canvas);
  const painter = new GraphPainter(canvas);
  painter.resize(box.clientWidth, box.clientHeight, devicePixelRatio);
  if (params.has('hide')) canvas.style.visibility = 'hidden';
  painter.setScene(scene);
  draw = (v) => painter.draw(params.has('nolabels') ? { ...v, k: Math.min(v.k, 0.5) } : v);
} else if (variant === 'svg-direct') {
  draw = svgDirect(box, scene).draw;
} else {
  const host = mount(SvgEachHost, { target: box, props: { scene } });
  draw = (v) => {
    host.draw(v);
    // The framework applies state changes in a microtask; the frame is drawn once they are in.
    flushSync();
  };
}

// Pan with the pointer, drawn once per frame.
let pan: { x: number; y: number; vx: number; vy: number } | null = null;
let pending = false;
function drawingPoint(event: PointerEvent) {
  const rect = box.getBoundingClientRect();
  return boxToDrawing(placeDrawing(rect.width, rect.height), {
    x: event.clientX - rect.left,
    y: event.clientY - rect.top,
  });
}
box.addEventListener('pointerdown', (event) => {
  box.setPointerCapture(event.pointerId);
  const p = drawingPoint(event);
  pan = { x: p.x, y: p.y, vx: view.x, vy: view.y };
});
box.addEventListener('pointermove', (event) => {
  if (!pan) return;
  const p = drawingPoint(event);
  view = { ...view, x: pan.vx + p.x - pan.x, y: pan.vy + p.y - pan.y };
  if (pending) return;
  pending = true;
  requestAnimationFrame(() => {
    pending = false;
    draw(view);
    probe.draws.push(performance.now());
  });
});
box.addEventListener('pointerup', () => (pan = null));

const simulation = createLayout(built.nodes, built.links);
simulation.on('tick', () => {
  const t = performance.now();
  probe.frameStart ??= [];
  probe.frameStart.push(t);
  draw(view);
  probe.drawMs.push(performance.now() - t);
  probe.ticks.push(performance.now());
});
simulation.on('end', () => {
  view = fitView(built.nodes) ?? view;
  probe.k = view.k;
  draw(view);
  probe.settled = true;
});
if (params.has('manual')) {
  simulation.stop();
  const timing = ((window as unknown as { timing: number[][] }).timing = [] as number[][]);
  const frame = () => {
    const t0 = performance.now();
    simulation.tick();
    const t1 = performance.now();
    draw(view);
    const t2 = performance.now();
    timing.push([t0, t1 - t0, t2 - t1]);
    probe.ticks.push(t2);
    probe.drawMs.push(t2 - t1);
    if (simulation.alpha() >= simulation.alphaMin()) requestAnimationFrame(frame);
    else {
      view = fitView(built.nodes) ?? view;
      probe.k = view.k;
      draw(view);
      probe.settled = true;
    }
  };
  requestAnimationFrame(frame);
}
probe.ready = true;
