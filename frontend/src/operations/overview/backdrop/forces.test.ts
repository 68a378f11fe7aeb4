import { forceCollide, forceManyBody, type SimulationNodeDatum } from 'd3-force';
import { describe, expect, it } from 'vitest';
import { exactCollide, exactManyBody } from './forces';

type Node = SimulationNodeDatum & { r: number };

function nodes(points: Array<[number, number, number?]>): Node[] {
  return points.map(([x, y, r = 5], index) => ({ index, x, y, vx: 0.5, vy: -0.25, r }));
}

const velocities = (list: Node[]) => list.map((n) => [n.vx!, n.vy!]);

function apply(
  force: ((alpha: number) => void) & { initialize?: unknown },
  list: Node[],
  random = () => 0.3,
) {
  (force as unknown as { initialize(n: Node[], r: () => number): void }).initialize(list, random);
  force(0.7);
  return velocities(list);
}

// Spread out, with one pair past the distance bound and two pairs overlapping apart from the rest.
const layout: Array<[number, number, number?]> = [
  [0, 0, 8],
  [10, 3, 6],
  [200, -40],
  [207, -35, 9],
  [-300, 120],
  [90, 400],
];

describe('the exact backdrop forces', () => {
  it('give the charge that the quadtree force gives when it approximates nothing', () => {
    const expected = apply(forceManyBody<Node>().strength(-140).distanceMax(360).theta(0), nodes(layout));
    const actual = apply(exactManyBody<Node>(-140, 360), nodes(layout));
    actual.flat().forEach((v, i) => expect(v).toBeCloseTo(expected.flat()[i]!, 9));
  });

  it('push overlapping nodes apart as the quadtree collision does, in proportion to their sizes', () => {
    const expected = apply(
      forceCollide<Node>((n) => n.r + 6),
      nodes(layout),
    );
    const actual = apply(
      exactCollide<Node>((n) => n.r + 6),
      nodes(layout),
    );
    actual.flat().forEach((v, i) => expect(v).toBeCloseTo(expected.flat()[i]!, 9));
    // Nodes far from every other keep their velocity.
    expect(actual[4]).toEqual([0.5, -0.25]);
  });

  it('nudge coincident nodes apart instead of dividing by zero', () => {
    const charged = apply(
      exactManyBody<Node>(-140, 360),
      nodes([
        [5, 5],
        [5, 5],
      ]),
    );
    const collided = apply(
      exactCollide<Node>((n) => n.r),
      nodes([
        [5, 5],
        [5, 5],
      ]),
    );
    for (const v of [...charged.flat(), ...collided.flat()]) expect(Number.isFinite(v)).toBe(true);
  });
});
