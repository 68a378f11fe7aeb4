import { describe, expect, it } from 'vitest';
import type { Entity, GraphEdge, GraphView } from '../../../data/records';
import { aimCamera, buildScene, easeCamera, keepGraph, layoutTicks, NODE_CAP, nodeRadius } from './scene';

const node = (i: number): Entity => ({ id: `id-${i}`, slug: `host:n${i}`, type: 'host', name: `n${i}` });

describe('which part of the graph the backdrop keeps', () => {
  it('resolves edge ends by slug or else as ids, and counts degrees', () => {
    const view: GraphView = {
      nodes: [node(0), node(1), node(2)],
      edges: [
        { source: 'host:n0', target: 'host:n1', type: 'depends_on' },
        { source: 'id-0', target: 'host:n2', type: 'runs_on' },
        { source: 'host:n0', target: 'host:gone', type: 'runs_on' },
      ],
    };
    const kept = keepGraph(view, () => 0.5);
    expect(kept.nodes.map((n) => [n.id, n.degree])).toEqual([
      ['id-0', 3],
      ['id-1', 1],
      ['id-2', 1],
    ]);
    expect(kept.links).toEqual([
      { source: 'id-0', target: 'id-1' },
      { source: 'id-0', target: 'id-2' },
    ]);
  });

  it('keeps the 260 best-connected of 300 nodes, ties in reply order, and only edges between them', () => {
    const nodes = Array.from({ length: 300 }, (_, i) => node(i));
    const edges: GraphEdge[] = [];
    // Nodes 0..249 form a ring (degree 2); 250..299 are alone, except 290..299 tied to node 0.
    for (let i = 0; i < 250; i++)
      edges.push({ source: `host:n${i}`, target: `host:n${(i + 1) % 250}`, type: 'connected_to' });
    for (let i = 290; i < 300; i++)
      edges.push({ source: `host:n${i}`, target: 'host:n0', type: 'member_of' });
    const kept = keepGraph({ nodes, edges });
    expect(kept.nodes).toHaveLength(NODE_CAP);
    const ids = new Set(kept.nodes.map((n) => n.id));
    // The ten degree-1 nodes beat every isolated one.
    for (let i = 290; i < 300; i++) expect(ids.has(`id-${i}`)).toBe(true);
    for (let i = 250; i < 290; i++) expect(ids.has(`id-${i}`)).toBe(false);
    expect(kept.links).toHaveLength(260);
    expect(kept.links.every((l) => ids.has(l.source) && ids.has(l.target))).toBe(true);
  });

  it('lays out once: finite, spread positions and edges at the mean depth of their ends', () => {
    let z = 0;
    const scene = buildScene(
      {
        nodes: [node(0), node(1), node(2)],
        edges: [{ source: 'host:n0', target: 'host:n1', type: 'depends_on' }],
        health: { 'id-0': 'down' },
      },
      () => (z += 0.25),
    );
    for (const n of scene.nodes) expect(Number.isFinite(n.x) && Number.isFinite(n.y)).toBe(true);
    const [a, b] = scene.nodes;
    expect(Math.hypot(a!.x - b!.x, a!.y - b!.y)).toBeGreaterThan(20);
    expect(scene.edges[0]!.z).toBeCloseTo(0.375);
    expect(scene.health).toEqual({ 'id-0': 'down' });
  });

  it('draws nothing for a reply without nodes', () => {
    expect(buildScene({ nodes: [], edges: [] }).nodes).toEqual([]);
  });
});

describe('backdrop measures', () => {
  it.each([
    [0, 3],
    [1, 4.4],
    [25, 10],
    [100, 10],
  ])('a node of degree %i has radius %d', (degree, radius) => {
    expect(nodeRadius(degree)).toBeCloseTo(radius);
  });

  it.each([
    [10, 120],
    [100, 200],
    [260, 400],
  ])('%i nodes take %i ticks', (count, ticks) => {
    expect(layoutTicks(count)).toBe(ticks);
  });

  it('moves the camera 5% toward the pointer’s opposite each frame', () => {
    const camera = { x: 0, y: 0, targetX: 0, targetY: 0 };
    aimCamera(camera, 1, 0);
    expect([camera.targetX, camera.targetY]).toEqual([-45, 45]);
    easeCamera(camera);
    expect([camera.x, camera.y]).toEqual([-2.25, 2.25]);
  });
});
