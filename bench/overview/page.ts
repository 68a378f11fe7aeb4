// Runs inside the benchmark's blank page: the backdrop's own layout and renderer on the graph the
// server sent, timed frame by frame. Each frame reads one pixel back, so the canvas has really
// been painted before the clock stops.
import type { GraphView } from '../../frontend/src/data/records';
import { BackdropRenderer } from '../../frontend/src/operations/overview/backdrop/renderer';
import { buildScene } from '../../frontend/src/operations/overview/backdrop/scene';

export interface FrameFigures {
  mean: number;
  p50: number;
  p99: number;
  max: number;
}

function figures(costs: number[]): FrameFigures {
  const sorted = [...costs].sort((a, b) => a - b);
  const at = (q: number) => sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))]!;
  return {
    mean: sorted.reduce((a, b) => a + b, 0) / sorted.length,
    p50: at(0.5),
    p99: at(0.99),
    max: sorted.at(-1)!,
  };
}

export function layout(graph: GraphView, runs: number) {
  const times: number[] = [];
  let kept = 0;
  let edges = 0;
  for (let i = 0; i < runs; i++) {
    const start = performance.now();
    const scene = buildScene(graph);
    times.push(performance.now() - start);
    kept = scene.nodes.length;
    edges = scene.edges.length;
  }
  return { ...figures(times), kept, edges, offered: graph.nodes.length };
}

export function frames(graph: GraphView, width: number, height: number, ratio: number, count: number) {
  const scene = buildScene(graph);
  const canvas = document.createElement('canvas');
  canvas.style.width = `${width}px`;
  canvas.style.height = `${height}px`;
  canvas.width = Math.round(width * ratio);
  canvas.height = Math.round(height * ratio);
  document.body.append(canvas);
  const ctx = canvas.getContext('2d')!;
  const result: Record<string, FrameFigures> = {};
  const variants = [
    ['plain (gradient per halo, wash painted)', { plain: true }, scene],
    ['ours (a sprite per node, CSS wash)', { plain: false }, scene],
    ['floor (clear and read back only)', { plain: false }, null],
  ] as const;
  for (const [name, options, drawn] of variants) {
    const renderer = new BackdropRenderer(ctx, options);
    renderer.resize({ width, height, ratio });
    const camera = { x: 12, y: -8 };
    const costs: number[] = [];
    for (let i = 0; i < count + 20; i++) {
      const t = 100 + i / 30;
      const start = performance.now();
      renderer.draw(drawn, t, camera, 'dark');
      ctx.getImageData(0, 0, 1, 1);
      if (i >= 20) costs.push(performance.now() - start);
    }
    result[name] = figures(costs);
  }
  canvas.remove();
  return result;
}
