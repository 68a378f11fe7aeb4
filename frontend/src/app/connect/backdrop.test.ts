import { describe, expect, it } from 'vitest';
import {
  LINK_DISTANCE,
  PARTICLE_COUNT,
  linkBand,
  stepsDue,
  POINTER_AWAY,
  linkOpacity,
  particleOpacity,
  seedParticles,
  stepParticles,
  type Particle,
} from './backdrop';

// A random source that never kicks (0.5 is above the kick chance).
const calm = () => 0.5;

function particle(fields: Partial<Particle>): Particle {
  return { x: 100, y: 100, vx: 0, vy: 0, radius: 2, phase: 0, pulse: 1, ...fields };
}

describe('seedParticles', () => {
  it('spreads particles over the canvas within the given ranges', () => {
    const low = seedParticles(800, 600, () => 0);
    const high = seedParticles(800, 600, () => 1 - 1e-12);
    expect(low).toHaveLength(PARTICLE_COUNT);
    expect(low[0]).toEqual({ x: 0, y: 0, vx: -0.15, vy: -0.15, radius: 1, phase: 0, pulse: 0.4 });
    const top = high[0]!;
    expect(top.x).toBeCloseTo(800, 6);
    expect(top.y).toBeCloseTo(600, 6);
    expect(top.vx).toBeCloseTo(0.15, 5);
    expect(top.radius).toBeCloseTo(3, 5);
    expect(top.phase).toBeCloseTo(2 * Math.PI, 5);
    expect(top.pulse).toBeCloseTo(1, 5);
  });
});

describe('stepParticles', () => {
  it('drifts, damps and moves a particle far from the pointer', () => {
    const p = particle({ vx: 0.1, vy: 0.1 });
    stepParticles([p], 0, POINTER_AWAY, 800, 600, calm);
    // At t = 0 and phase 0: sin adds nothing, cos adds the full drift 0.00045.
    expect(p.vx).toBeCloseTo(0.1 * 0.995, 10);
    expect(p.vy).toBeCloseTo((0.1 + 0.00045) * 0.995, 10);
    expect(p.x).toBeCloseTo(100 + p.vx, 10);
    expect(p.y).toBeCloseTo(100 + p.vy, 10);
  });

  it('pushes particles away from the pointer, harder when closer, and not at all beyond its reach', () => {
    const t = Math.PI / 0.7; // cos(0.35·t) = 0: no vertical drift; sin(0.4·t) is tiny but equal for all
    const near = particle({ x: 150, y: 100 });
    const far = particle({ x: 250, y: 100 });
    const outside = particle({ x: 300, y: 100 });
    const onTop = particle({ x: 100, y: 100 });
    stepParticles([near, far, outside, onTop], t, { x: 100, y: 100 }, 800, 600, calm);

    const drift = Math.sin(0.4 * t) * 0.00045 * 0.995;
    expect(near.vx - drift).toBeCloseTo((150 / 200) * 0.012 * 0.6 * 0.995, 10);
    expect(far.vx - drift).toBeCloseTo((50 / 200) * 0.012 * 0.6 * 0.995, 10);
    expect(outside.vx - drift).toBeCloseTo(0, 10);
    expect(onTop.vx - drift).toBeCloseTo(0, 10);
    expect(near.vy).toBeCloseTo(0, 10);
  });

  it.each([
    ['the left edge', { x: -39.5, vx: -1 }, 'x', 840],
    ['the right edge', { x: 839.5, vx: 1 }, 'x', -40],
    ['the top edge', { y: -39.5, vy: -1 }, 'y', 640],
    ['the bottom edge', { y: 639.5, vy: 1 }, 'y', -40],
  ] as const)('re-enters beyond the opposite edge after leaving past %s', (_name, start, axis, expected) => {
    const p = particle(start);
    stepParticles([p], 0, POINTER_AWAY, 800, 600, calm);
    expect(p[axis]).toBe(expected);
  });

  it('stays inside the 40 pixel margin until it is passed', () => {
    const p = particle({ x: -39, vx: -0.5 });
    stepParticles([p], 0, POINTER_AWAY, 800, 600, calm);
    expect(p.x).toBeCloseTo(-39.4975, 6);
  });

  it('kicks a particle now and then', () => {
    const draws = [0.001, 1, 1]; // a kick, then the largest kick on both axes
    const p = particle({});
    stepParticles([p], 0, POINTER_AWAY, 800, 600, () => draws.shift() ?? 0.5);
    expect(p.vx).toBeCloseTo(0.02, 10);
    expect(p.vy).toBeCloseTo(0.00045 * 0.995 + 0.02, 10);
  });
});

describe('opacities', () => {
  it('pulses particles and fades links with distance', () => {
    expect(particleOpacity(particle({ pulse: 0.5, phase: Math.PI / 2 }), 0)).toBeCloseTo(0.25, 10);
    expect(linkOpacity(0)).toBeCloseTo(0.18, 10);
    expect(linkOpacity(80)).toBeCloseTo(0.09, 10);
    expect(linkOpacity(160)).toBe(0);
    expect(linkOpacity(500)).toBe(0);
  });
});

describe('drawing less often than the motion steps', () => {
  it.each([
    [0, 0],
    [32, 0],
    [33, 1],
    [250, 7],
    [60_000, 10], // after a long pause the field moves on by a bounded amount
  ])('takes the steps due %d ms after the last one: %d', (elapsed, steps) => {
    expect(stepsDue(elapsed)).toBe(steps);
  });

  it('puts every link opacity in a band whose middle is within half a band of it', () => {
    for (let d = 0; d < LINK_DISTANCE; d += 0.5) {
      const opacity = linkOpacity(d);
      const middle = ((linkBand(opacity) + 0.5) / 24) * 0.18;
      expect(Math.abs(middle - opacity)).toBeLessThanOrEqual(0.18 / 24 / 2 + 1e-9);
    }
  });
});
