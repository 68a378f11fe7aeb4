import { describe, expect, it } from 'vitest';
import type { Entity, GraphView } from '../../data/records';
import { buildGraph, markerId, nodeRadius, relationColors, relationPalette, sameStructure } from './model';

function entity(slug: string, id = `id-${slug}`): Entity {
  return { id, slug, name: slug, type: slug.split(':')[0]! };
}

describe('node radius', () => {
  it.each([
    [0, 5],
    [1, 6.6],
    [4, 8.2],
    [25, 12],
    [400, 12],
  ])('degree %i gives %f', (degree, radius) => {
    expect(nodeRadius(degree)).toBeCloseTo(radius, 10);
  });
});

describe('relation colours', () => {
  it('gives sorted types the palette in order and starts again after eight', () => {
    const types = ['uses', 'a', 'runs_on', 'b', 'c', 'd', 'e', 'f', 'g', 'a'];
    const colors = relationColors(types);
    const sorted = ['a', 'b', 'c', 'd', 'e', 'f', 'g', 'runs_on', 'uses'];
    expect(Object.keys(colors).sort()).toEqual(sorted);
    sorted.forEach((type, i) => expect(colors[type]).toBe(relationPalette[i % 8]));
    expect(colors.uses).toBe(relationPalette[0]);
  });

  it.each([
    ['runs on', 'arrow-runs_on'],
    ['runs-on', 'arrow-runs_on'],
    ['depends_on', 'arrow-depends_on'],
    ['ü/x', 'arrow-__x'],
  ])('%s has the marker id %s', (type, id) => {
    expect(markerId(type)).toBe(id);
  });
});

describe('building the layout records', () => {
  const view: GraphView = {
    nodes: [entity('host:a'), entity('service:b'), entity('service:c')],
    edges: [
      { source: 'service:b', target: 'host:a', type: 'runs_on' },
      // Named by id rather than by slug.
      { source: 'id-service:c', target: 'id-host:a', type: 'runs_on' },
      { source: 'host:a', target: 'host:a', type: 'loops' },
      // Ends that are not in the answer cannot be laid out.
      { source: 'host:a', target: 'host:gone', type: 'runs_on' },
      { source: 'nobody', target: 'service:b', type: 'uses' },
    ],
  };

  it('names ends by slug or id, counts a self-loop twice and leaves out edges to missing nodes', () => {
    const built = buildGraph(view);
    expect(built.links.map((l) => [l.source.slug, l.target.slug, l.type])).toEqual([
      ['service:b', 'host:a', 'runs_on'],
      ['service:c', 'host:a', 'runs_on'],
      ['host:a', 'host:a', 'loops'],
    ]);
    expect(built.dropped).toBe(2);
    expect(built.nodes.map((n) => [n.slug, n.degree])).toEqual([
      ['host:a', 4],
      ['service:b', 1],
      ['service:c', 1],
    ]);
    expect(built.nodes[0]!.radius).toBeCloseTo(8.2);
  });

  it('keeps the positions of nodes shown before and tells a changed structure apart', () => {
    const first = buildGraph(view);
    first.nodes[0]!.x = 10;
    first.nodes[0]!.y = 20;
    const again = buildGraph(view, new Map(first.nodes.map((n) => [n.id, n])));
    expect([again.nodes[0]!.x, again.nodes[0]!.y]).toEqual([10, 20]);
    expect(again.nodes[1]!.x).toBeUndefined();
    expect(sameStructure(first, again)).toBe(true);
    const recoloured = buildGraph({ ...view, health: { 'id-host:a': 'down' } });
    expect(sameStructure(first, recoloured)).toBe(true);
    const fewer = buildGraph({ ...view, edges: view.edges.slice(1) });
    expect(sameStructure(first, fewer)).toBe(false);
  });

  it('survives an answer without lists and nodes named twice', () => {
    expect(buildGraph({} as GraphView).nodes).toEqual([]);
    expect(buildGraph({ nodes: [entity('host:a'), entity('host:a')], edges: [] }).nodes).toHaveLength(1);
  });
});
