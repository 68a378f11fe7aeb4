import { createLayout, type GraphSimulation } from './layout';
import type { GraphLink, GraphNode } from './model';

// The force layout as a message protocol, so it can run in a worker while the page draws. Nodes
// are addressed by their index in the last `start`; a generation number tells the page which
// layout a message belongs to.

export type ToLayout =
  | {
      type: 'start';
      generation: number;
      // Per node: x, y, vx, vy (NaN when it has no position yet) and radius.
      nodes: Float64Array;
      // Per edge: source and target index.
      links: Uint32Array;
    }
  | { type: 'pin'; generation: number; index: number; x: number | null; y: number | null }
  | { type: 'alphaTarget'; generation: number; value: number }
  | { type: 'pause' }
  | { type: 'resume' }
  | { type: 'stop' };

export type FromLayout =
  { type: 'tick'; generation: number; positions: Float64Array } | { type: 'end'; generation: number };

export const nodeStride = 5;

export function encodeNodes(nodes: readonly GraphNode[]): Float64Array {
  const out = new Float64Array(nodes.length * nodeStride);
  nodes.forEach((node, i) => {
    out[i * nodeStride] = node.x ?? NaN;
    out[i * nodeStride + 1] = node.y ?? NaN;
    out[i * nodeStride + 2] = node.vx ?? 0;
    out[i * nodeStride + 3] = node.vy ?? 0;
    out[i * nodeStride + 4] = node.radius;
  });
  return out;
}

export function encodeLinks(
  links: readonly GraphLink[],
  indexOf: ReadonlyMap<GraphNode, number>,
): Uint32Array {
  const out = new Uint32Array(links.length * 2);
  links.forEach((link, i) => {
    out[i * 2] = indexOf.get(link.source) ?? 0;
    out[i * 2 + 1] = indexOf.get(link.target) ?? 0;
  });
  return out;
}

export interface LayoutHost {
  receive(message: ToLayout): void;
}

// A worker has no animation frames: the layout steps on its own clock, one tick per display frame
// at most, and as soon as the last one is done when ticks take longer than that.
const frameMillis = 1000 / 60;

export interface Clock {
  now(): number;
  later(run: () => void, millis: number): unknown;
  cancel(handle: unknown): void;
}

const timers: Clock = {
  now: () => performance.now(),
  later: (run, millis) => setTimeout(run, millis),
  cancel: (handle) => clearTimeout(handle as ReturnType<typeof setTimeout>),
};

export function createLayoutHost(
  post: (message: FromLayout, transfer: Transferable[]) => void,
  clock: Clock = timers,
): LayoutHost {
  let simulation: GraphSimulation | null = null;
  let nodes: GraphNode[] = [];
  let generation = 0;
  // Paused while the page is hidden; `moving` says whether to go on when it is shown.
  let paused = false;
  let moving = false;
  let timer: unknown = null;

  function sendPositions(): void {
    const positions = new Float64Array(nodes.length * 2);
    nodes.forEach((node, i) => {
      positions[i * 2] = node.x ?? 0;
      positions[i * 2 + 1] = node.y ?? 0;
    });
    post({ type: 'tick', generation, positions }, [positions.buffer]);
  }

  function step(): void {
    timer = null;
    if (!simulation || paused || !moving) return;
    const began = clock.now();
    simulation.tick();
    sendPositions();
    if (simulation.alpha() < simulation.alphaMin()) {
      moving = false;
      post({ type: 'end', generation }, []);
      return;
    }
    schedule(Math.max(0, frameMillis - (clock.now() - began)));
  }

  function schedule(millis: number): void {
    if (timer === null && !paused && moving) timer = clock.later(step, millis);
  }

  function halt(): void {
    if (timer !== null) clock.cancel(timer);
    timer = null;
  }

  function start(message: Extract<ToLayout, { type: 'start' }>): void {
    halt();
    generation = message.generation;
    const count = message.nodes.length / nodeStride;
    nodes = [];
    for (let i = 0; i < count; i++) {
      const x = message.nodes[i * nodeStride]!;
      const y = message.nodes[i * nodeStride + 1]!;
      const node = { id: String(i), radius: message.nodes[i * nodeStride + 4]! } as GraphNode;
      // Without a position the library places the node itself.
      if (!Number.isNaN(x) && !Number.isNaN(y)) {
        node.x = x;
        node.y = y;
        node.vx = message.nodes[i * nodeStride + 2]!;
        node.vy = message.nodes[i * nodeStride + 3]!;
      }
      nodes.push(node);
    }
    const links: GraphLink[] = [];
    for (let i = 0; i + 1 < message.links.length; i += 2) {
      const source = nodes[message.links[i]!];
      const target = nodes[message.links[i + 1]!];
      if (source && target) links.push({ source, target, type: '' });
    }
    // Stepped here rather than by the library's own timer.
    simulation = createLayout(nodes, links).stop();
    moving = true;
    schedule(0);
  }

  return {
    receive(message) {
      switch (message.type) {
        case 'start':
          start(message);
          break;
        case 'pin': {
          if (message.generation !== generation) return;
          const node = nodes[message.index];
          if (!node) return;
          node.fx = message.x;
          node.fy = message.y;
          break;
        }
        case 'alphaTarget':
          if (message.generation !== generation || !simulation) return;
          simulation.alphaTarget(message.value);
          if (message.value > 0) {
            moving = true;
            schedule(0);
          }
          break;
        case 'pause':
          paused = true;
          halt();
          break;
        case 'resume':
          paused = false;
          schedule(0);
          break;
        case 'stop':
          halt();
          simulation = null;
          moving = false;
          break;
      }
    },
  };
}
