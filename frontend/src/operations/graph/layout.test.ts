import { describe, expect, it, vi } from 'vitest';
import { placeUnpositioned } from './layout';
import { createLayoutHost, encodeLinks, encodeNodes, type Clock, type FromLayout } from './layoutHost';
import { createLayoutRunner } from './layoutRunner';
import { buildGraph, type GraphNode } from './model';

function graph(count = 12) {
  const nodes = Array.from({ length: count }, (_, i) => ({
    id: `n${i}`,
    slug: `host:n${i}`,
    name: '',
    type: 'host',
  }));
  const edges = nodes
    .slice(1)
    .map((node, i) => ({ source: nodes[i]!.slug, target: node.slug, type: 'runs_on' }));
  return buildGraph({ nodes, edges });
}

// Steps only when told to, so a test can walk the layout frame by frame.
function manualClock(): Clock & { run(): boolean } {
  let pending: (() => void) | null = null;
  return {
    now: () => 0,
    later: (run) => (pending = run),
    cancel: () => (pending = null),
    run() {
      const next = pending;
      pending = null;
      next?.();
      return next !== null;
    },
  };
}

describe('the layout behind a message protocol', () => {
  function started() {
    const posted: FromLayout[] = [];
    const clock = manualClock();
    const host = createLayoutHost((message) => posted.push(message), clock);
    const { nodes, links } = graph();
    placeUnpositioned(nodes);
    nodes[0]!.x = 600;
    nodes[0]!.y = 400;
    host.receive({
      type: 'start',
      generation: 7,
      nodes: encodeNodes(nodes),
      links: encodeLinks(links, new Map(nodes.map((node, i) => [node, i]))),
    });
    return { posted, clock, host, nodes };
  }

  it('posts positions on every tick and says when it comes to rest', () => {
    const { posted, clock } = started();
    let ticks = 0;
    while (clock.run()) ticks += 1;
    expect(ticks).toBeGreaterThan(150);
    expect(posted.filter((m) => m.type === 'tick')).toHaveLength(ticks);
    expect(posted.at(-1)).toEqual({ type: 'end', generation: 7 });
    const first = posted[0] as Extract<FromLayout, { type: 'tick' }>;
    expect(first.positions).toHaveLength(24);
    expect(Number.isFinite(first.positions[0])).toBe(true);
  });

  it('stands still while the page is hidden, holds a pinned node, and wakes for a drag', () => {
    const { posted, clock, host } = started();
    clock.run();
    host.receive({ type: 'pause' });
    expect(clock.run()).toBe(false);
    host.receive({ type: 'resume' });
    host.receive({ type: 'pin', generation: 7, index: 3, x: 50, y: 60 });
    // A pin for a layout since replaced changes nothing.
    host.receive({ type: 'pin', generation: 6, index: 4, x: 0, y: 0 });
    expect(clock.run()).toBe(true);
    const last = posted.at(-1) as Extract<FromLayout, { type: 'tick' }>;
    expect([last.positions[6], last.positions[7]]).toEqual([50, 60]);
    while (clock.run());
    const rests = posted.filter((m) => m.type === 'end').length;
    host.receive({ type: 'alphaTarget', generation: 7, value: 0.25 });
    expect(clock.run()).toBe(true);
    host.receive({ type: 'alphaTarget', generation: 7, value: 0 });
    while (clock.run());
    expect(posted.filter((m) => m.type === 'end').length).toBe(rests + 1);
  });
});

describe('the layout runner', () => {
  it('places unpositioned nodes at once, so they are drawn before the first tick', () => {
    const runner = createLayoutRunner(() => ({ postMessage() {}, terminate() {} }) as unknown as Worker);
    const { nodes, links } = graph(3);
    runner.start(nodes, links, { moved() {}, rested() {} });
    expect(nodes.every((node: GraphNode) => Number.isFinite(node.x) && Number.isFinite(node.y))).toBe(true);
    runner.dispose();
  });

  it('lays out on the page when the worker cannot load', async () => {
    const fake = {
      postMessage: vi.fn(),
      terminate: vi.fn(),
      onerror: null as ((event: Event) => void) | null,
    };
    const runner = createLayoutRunner(() => fake as unknown as Worker);
    const { nodes, links } = graph(6);
    const moved = vi.fn();
    runner.start(nodes, links, { moved, rested() {} });
    expect(fake.postMessage).toHaveBeenCalledWith(
      expect.objectContaining({ type: 'start' }),
      expect.any(Array),
    );
    fake.onerror?.(new Event('error'));
    expect(fake.terminate).toHaveBeenCalled();
    await vi.waitFor(() => expect(moved).toHaveBeenCalled(), { timeout: 2000 });
    runner.dispose();
  });
});
