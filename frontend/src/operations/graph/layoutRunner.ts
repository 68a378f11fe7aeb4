import { pageVisible } from '../../data/visibility';
import { createLayout, placeUnpositioned, type GraphSimulation } from './layout';
import { encodeLinks, encodeNodes, type FromLayout, type ToLayout } from './layoutHost';
import type { GraphLink, GraphNode } from './model';

export interface LayoutHandlers {
  // Positions changed; draw when the next frame comes.
  moved(): void;
  // The layout came to rest.
  rested(): void;
}

export interface LayoutRunner {
  // Lays out these nodes from where they are, replacing any layout still running.
  start(nodes: GraphNode[], links: GraphLink[], handlers: LayoutHandlers): void;
  // Holds a node at a point (a drag), or lets it go with null.
  pin(node: GraphNode, x: number | null, y: number | null): void;
  // Above 0 keeps the layout warm (and wakes it); 0 lets it come to rest.
  setAlphaTarget(value: number): void;
  dispose(): void;
}

type Mode = 'worker' | 'inline';

// Runs the layout in a worker, so a large graph's forces do not share a frame with its drawing.
// Where workers are missing or the worker fails to load, the same layout runs on the page.
export function createLayoutRunner(makeWorker: () => Worker | null = defaultWorker): LayoutRunner {
  let mode: Mode | null = null;
  let worker: Worker | null = null;
  let stopWatching: (() => void) | null = null;
  let simulation: GraphSimulation | null = null;
  let generation = 0;
  let current: {
    nodes: GraphNode[];
    links: GraphLink[];
    handlers: LayoutHandlers;
    indexOf: Map<GraphNode, number>;
  } | null = null;

  function post(message: ToLayout, transfer: Transferable[] = []): void {
    worker?.postMessage(message, transfer);
  }

  function choose(): Mode {
    if (mode) return mode;
    try {
      worker = makeWorker();
    } catch {
      worker = null;
    }
    if (!worker) return (mode = 'inline');
    worker.onmessage = (event: MessageEvent<FromLayout>) => receive(event.data);
    // A worker that cannot load (a strict page origin, an old engine) hands over to the page.
    worker.onerror = (event) => {
      event.preventDefault?.();
      fallBack();
    };
    // Nothing runs while the page is hidden, in the worker either.
    stopWatching = pageVisible.subscribe((visible) => post({ type: visible ? 'resume' : 'pause' }));
    return (mode = 'worker');
  }

  function fallBack(): void {
    if (mode !== 'worker') return;
    stopWatching?.();
    stopWatching = null;
    worker?.terminate();
    worker = null;
    mode = 'inline';
    if (current) startInline(current.nodes, current.links, current.handlers);
  }

  function receive(message: FromLayout): void {
    if (!current || message.generation !== generation) return;
    if (message.type === 'tick') {
      const { positions } = message;
      current.nodes.forEach((node, i) => {
        if (node.fx != null) return;
        node.x = positions[i * 2];
        node.y = positions[i * 2 + 1];
      });
      current.handlers.moved();
    } else {
      current.handlers.rested();
    }
  }

  function startInline(nodes: GraphNode[], links: GraphLink[], handlers: LayoutHandlers): void {
    simulation?.stop();
    simulation = createLayout(nodes, links)
      .on('tick', () => handlers.moved())
      .on('end', () => handlers.rested());
  }

  return {
    start(nodes, links, handlers) {
      generation += 1;
      placeUnpositioned(nodes);
      current = { nodes, links, handlers, indexOf: new Map(nodes.map((node, i) => [node, i])) };
      if (choose() === 'inline') {
        startInline(nodes, links, handlers);
        return;
      }
      const encodedNodes = encodeNodes(nodes);
      const encodedLinks = encodeLinks(links, current.indexOf);
      post({ type: 'start', generation, nodes: encodedNodes, links: encodedLinks }, [
        encodedNodes.buffer,
        encodedLinks.buffer,
      ]);
    },
    pin(node, x, y) {
      node.fx = x;
      node.fy = y;
      if (x !== null && y !== null) {
        // Drawn under the pointer at once, not a message later.
        node.x = x;
        node.y = y;
      }
      if (mode === 'worker' && current) {
        const index = current.indexOf.get(node);
        if (index !== undefined) post({ type: 'pin', generation, index, x, y });
      }
    },
    setAlphaTarget(value) {
      if (mode === 'worker') {
        post({ type: 'alphaTarget', generation, value });
      } else if (simulation) {
        simulation.alphaTarget(value);
        if (value > 0) simulation.restart();
      }
    },
    dispose() {
      simulation?.stop();
      simulation = null;
      stopWatching?.();
      stopWatching = null;
      worker?.terminate();
      worker = null;
      current = null;
    },
  };
}

function defaultWorker(): Worker | null {
  if (typeof Worker === 'undefined') return null;
  return new Worker(new URL('./layout.worker.ts', import.meta.url), { type: 'module' });
}
