import { describe, expect, it } from 'vitest';
import { edgeAt, nearestInDirection, nodeAt } from './hit';
import type { GraphLink, GraphNode } from './model';

function node(slug: string, x: number, y: number, radius = 5): { node: GraphNode } {
  return {
    node: {
      id: slug,
      slug,
      name: slug,
      type: 'host',
      degree: 0,
      radius,
      x,
      y,
      entity: { id: slug, slug, name: slug, type: 'host' },
    },
  };
}

describe('hit-testing', () => {
  const looks = [node('a', 0, 0), node('b', 100, 0), node('c', 0, 100), node('d', 8, 0, 5)];

  it('finds the top-most node under the point, with a least radius for small nodes', () => {
    expect(nodeAt(looks, { x: 5, y: 0 }, 0)?.slug).toBe('d');
    expect(nodeAt(looks, { x: 100, y: 9 }, 0)).toBeNull();
    expect(nodeAt(looks, { x: 100, y: 9 }, 10)?.slug).toBe('b');
  });

  it('finds the nearest edge within the tolerance', () => {
    const link = (source: { node: GraphNode }, target: { node: GraphNode }, type: string) => ({
      link: { source: source.node, target: target.node, type } as GraphLink,
    });
    const edges = [link(looks[0]!, looks[1]!, 'right'), link(looks[0]!, looks[2]!, 'down')];
    expect(edgeAt(edges, { x: 50, y: 3 }, 4)?.type).toBe('right');
    expect(edgeAt(edges, { x: 2, y: 60 }, 4)?.type).toBe('down');
    expect(edgeAt(edges, { x: 50, y: 50 }, 4)).toBeNull();
  });

  it.each([
    ['right', 'b'],
    ['down', 'c'],
    ['left', null],
    ['up', null],
  ] as const)('arrow %s from a goes to %s', (direction, expected) => {
    expect(nearestInDirection(looks[0]!.node, looks.slice(0, 3), direction)?.slug ?? null).toBe(expected);
  });
});
