// Many-body charge and collision for d3-force's simulation, summed over every pair instead of
// through a quadtree. Up to a few hundred nodes the exact sums are cheaper than building and
// walking a tree each tick, and they are what the tree approximates. Each follows d3-force's own
// rules (distance bounds, jiggle of coincident nodes, collision on the predicted positions).
import type { Force, SimulationNodeDatum } from 'd3-force';

type Random = () => number;

const jiggle = (random: Random) => (random() - 0.5) * 1e-6;

export function exactManyBody<N extends SimulationNodeDatum>(
  strength: number,
  distanceMax: number,
): Force<N, never> {
  const max2 = distanceMax * distanceMax;
  let nodes: N[] = [];
  let random: Random = Math.random;
  let xs = new Float64Array(0);
  let ys = new Float64Array(0);
  let fx = new Float64Array(0);
  let fy = new Float64Array(0);
  let order: number[] = [];

  const force = (alpha: number) => {
    const n = nodes.length;
    for (let i = 0; i < n; i++) {
      xs[i] = nodes[i]!.x!;
      ys[i] = nodes[i]!.y!;
    }
    fx.fill(0);
    fy.fill(0);
    // In order of x, a node's partners beyond the distance bound along x are all further on.
    order.sort((a, b) => xs[a]! - xs[b]!);
    const w0 = strength * alpha;
    for (let s = 0; s < n; s++) {
      const i = order[s]!;
      const xi = xs[i]!;
      const yi = ys[i]!;
      let ax = 0;
      let ay = 0;
      for (let t = s + 1; t < n; t++) {
        const j = order[t]!;
        let dx = xs[j]! - xi;
        if (dx >= distanceMax) break;
        let dy = ys[j]! - yi;
        let l = dx * dx + dy * dy;
        if (l >= max2) continue;
        if (dx === 0) ((dx = jiggle(random)), (l += dx * dx));
        if (dy === 0) ((dy = jiggle(random)), (l += dy * dy));
        // Closer than one unit the force stops growing.
        if (l < 1) l = Math.sqrt(l);
        const w = w0 / l;
        ax += dx * w;
        ay += dy * w;
        fx[j]! -= dx * w;
        fy[j]! -= dy * w;
      }
      fx[i]! += ax;
      fy[i]! += ay;
    }
    for (let i = 0; i < n; i++) {
      nodes[i]!.vx! += fx[i]!;
      nodes[i]!.vy! += fy[i]!;
    }
  };
  force.initialize = (initial: N[], source: Random) => {
    nodes = initial;
    random = source;
    xs = new Float64Array(initial.length);
    ys = new Float64Array(initial.length);
    fx = new Float64Array(initial.length);
    fy = new Float64Array(initial.length);
    order = initial.map((_, i) => i);
  };
  return force;
}

// Pairs are found by sweeping the nodes in order of their predicted x, so only neighbours within
// reach along x are examined.
export function exactCollide<N extends SimulationNodeDatum>(radius: (node: N) => number): Force<N, never> {
  let nodes: N[] = [];
  let random: Random = Math.random;
  let radii = new Float64Array(0);
  let maxRadius = 0;
  let px = new Float64Array(0);
  let order: number[] = [];

  const force = () => {
    const n = nodes.length;
    for (let i = 0; i < n; i++) px[i] = nodes[i]!.x! + nodes[i]!.vx!;
    order.sort((a, b) => px[a]! - px[b]!);
    for (let s = 0; s < n; s++) {
      const i = order[s]!;
      const a = nodes[i]!;
      const ri = radii[i]!;
      const ri2 = ri * ri;
      const xi = a.x! + a.vx!;
      const yi = a.y! + a.vy!;
      const reach = ri + maxRadius;
      for (let t = s + 1; t < n; t++) {
        const j = order[t]!;
        if (px[j]! - px[i]! > reach) break;
        const b = nodes[j]!;
        const rj = radii[j]!;
        const r = ri + rj;
        let x = xi - b.x! - b.vx!;
        let y = yi - b.y! - b.vy!;
        let l = x * x + y * y;
        if (l >= r * r) continue;
        if (x === 0) ((x = jiggle(random)), (l += x * x));
        if (y === 0) ((y = jiggle(random)), (l += y * y));
        l = Math.sqrt(l);
        l = (r - l) / l;
        const share = (rj * rj) / (ri2 + rj * rj);
        x *= l;
        y *= l;
        a.vx! += x * share;
        a.vy! += y * share;
        b.vx! -= x * (1 - share);
        b.vy! -= y * (1 - share);
      }
    }
  };
  force.initialize = (initial: N[], source: Random) => {
    nodes = initial;
    random = source;
    radii = Float64Array.from(initial, radius);
    maxRadius = radii.reduce((m, r) => Math.max(m, r), 0);
    px = new Float64Array(initial.length);
    order = initial.map((_, i) => i);
  };
  return force;
}
