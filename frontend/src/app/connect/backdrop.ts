// The drifting particle field behind the connect screen: seeding, one simulation step and drawing,
// kept free of timers and the DOM so the motion can be tested.
import type { Theme } from '../../ui/theme';

export const PARTICLE_COUNT = 90;
export const LINK_DISTANCE = 160;
export const POINTER_RADIUS = 200;
export const POINTER_STRENGTH = 0.012;
// The motion is defined per step of 33 ms; drawings come less often and take the steps due since.
export const FRAME_MS = 33;
export const DRAW_INTERVAL_MS = 250;
// After a long pause (a busy page) the field moves on by at most this many steps at once.
const MAX_CATCH_UP_STEPS = 10;
export const MAX_PIXEL_RATIO = 2;
// Where the pointer goes when it leaves the window: out of reach of every particle.
export const POINTER_AWAY = { x: -500, y: -500 } as const;

const EDGE_MARGIN = 40;
const DRIFT = 0.003 * 0.15;
const DAMPING = 0.995;
const KICK_CHANCE = 0.003;
const KICK = 0.02;

export interface Particle {
  x: number;
  y: number;
  vx: number;
  vy: number;
  radius: number;
  phase: number;
  pulse: number;
}

export interface Point {
  x: number;
  y: number;
}

export type Random = () => number;

const uniform = (random: Random, low: number, high: number) => low + (high - low) * random();

export function seedParticles(width: number, height: number, random: Random = Math.random): Particle[] {
  return Array.from({ length: PARTICLE_COUNT }, () => ({
    x: uniform(random, 0, width),
    y: uniform(random, 0, height),
    vx: uniform(random, -0.15, 0.15),
    vy: uniform(random, -0.15, 0.15),
    radius: uniform(random, 1, 3),
    phase: uniform(random, 0, 2 * Math.PI),
    pulse: uniform(random, 0.4, 1.0),
  }));
}

function wrap(value: number, extent: number): number {
  if (value < -EDGE_MARGIN) return extent + EDGE_MARGIN;
  if (value > extent + EDGE_MARGIN) return -EDGE_MARGIN;
  return value;
}

// Advances every particle by one frame at time t (seconds).
export function stepParticles(
  particles: Particle[],
  t: number,
  pointer: Point,
  width: number,
  height: number,
  random: Random = Math.random,
): void {
  for (const p of particles) {
    p.vx += Math.sin(0.4 * t + p.phase) * DRIFT;
    p.vy += Math.cos(0.35 * t + p.phase) * DRIFT;

    const dx = p.x - pointer.x;
    const dy = p.y - pointer.y;
    const d = Math.hypot(dx, dy);
    if (d > 0 && d < POINTER_RADIUS) {
      const push = ((POINTER_RADIUS - d) / POINTER_RADIUS) * POINTER_STRENGTH * 0.6;
      p.vx += (dx / d) * push;
      p.vy += (dy / d) * push;
    }

    p.vx *= DAMPING;
    p.vy *= DAMPING;
    if (random() < KICK_CHANCE) {
      p.vx += uniform(random, -KICK, KICK);
      p.vy += uniform(random, -KICK, KICK);
    }

    p.x = wrap(p.x + p.vx, width);
    p.y = wrap(p.y + p.vy, height);
  }
}

export function palette(theme: Theme): { ink: string; background: string } {
  return theme === 'light'
    ? { ink: '60, 90, 140', background: '255, 255, 255' }
    : { ink: '140, 175, 230', background: '13, 17, 23' };
}

export function particleOpacity(p: Particle, t: number): number {
  return p.pulse * (0.35 + 0.15 * Math.sin(1.2 * t + p.phase));
}

export function linkOpacity(distance: number): number {
  return distance < LINK_DISTANCE ? (1 - distance / LINK_DISTANCE) * 0.18 : 0;
}

// How many simulation steps a drawing `elapsed` milliseconds after the last step must take.
export function stepsDue(elapsed: number): number {
  return Math.min(MAX_CATCH_UP_STEPS, Math.max(0, Math.floor(elapsed / FRAME_MS)));
}

// A box of the canvas (CSS pixels) that the field leaves empty: the card in front of it.
export interface ClearBox {
  x: number;
  y: number;
  width: number;
  height: number;
  radius: number;
}

// Links are stroked one path per opacity band rather than one stroke each; 24 bands of the
// 0.18 range are finer than the eye tells apart on this background.
const LINK_BANDS = 24;

export function linkBand(opacity: number): number {
  return Math.min(LINK_BANDS - 1, Math.floor((opacity / 0.18) * LINK_BANDS));
}

// The vignette over the field.
export function drawVignette(
  ctx: CanvasRenderingContext2D,
  width: number,
  height: number,
  theme: Theme,
): void {
  const { background } = palette(theme);
  const cx = width / 2;
  const cy = height / 2;
  const vignette = ctx.createRadialGradient(cx, cy, 0, cx, cy, Math.hypot(cx, cy));
  vignette.addColorStop(0, `rgba(${background}, 0.72)`);
  vignette.addColorStop(0.35, `rgba(${background}, 0.40)`);
  vignette.addColorStop(0.65, `rgba(${background}, 0.08)`);
  vignette.addColorStop(1, `rgba(${background}, 0)`);
  ctx.fillStyle = vignette;
  ctx.fillRect(0, 0, width, height);
}

export interface SceneExtras {
  // Left free of particles and links: under the translucent card they would only show as a blur
  // too faint to see, and leaving the box alone lets the card be drawn once instead of re-blurred
  // on every frame.
  clear?: ClearBox | null;
}

// Draws one frame in CSS pixels; the caller has scaled the context for the device.
export function drawScene(
  ctx: CanvasRenderingContext2D,
  particles: Particle[],
  t: number,
  width: number,
  height: number,
  theme: Theme,
  extras: SceneExtras = {},
): void {
  const { ink } = palette(theme);
  ctx.clearRect(0, 0, width, height);

  for (const p of particles) {
    ctx.fillStyle = `rgba(${ink}, ${particleOpacity(p, t)})`;
    ctx.beginPath();
    ctx.arc(p.x, p.y, p.radius, 0, 2 * Math.PI);
    ctx.fill();
  }

  const bands: Array<Array<[Particle, Particle]>> = Array.from({ length: LINK_BANDS }, () => []);
  for (let i = 0; i < particles.length; i++) {
    const a = particles[i]!;
    for (let j = i + 1; j < particles.length; j++) {
      const b = particles[j]!;
      const opacity = linkOpacity(Math.hypot(a.x - b.x, a.y - b.y));
      if (opacity > 0) bands[linkBand(opacity)]!.push([a, b]);
    }
  }
  ctx.lineWidth = 0.6;
  bands.forEach((pairs, band) => {
    if (!pairs.length) return;
    // The band's middle opacity.
    ctx.strokeStyle = `rgba(${ink}, ${((band + 0.5) / LINK_BANDS) * 0.18})`;
    ctx.beginPath();
    for (const [a, b] of pairs) {
      ctx.moveTo(a.x, a.y);
      ctx.lineTo(b.x, b.y);
    }
    ctx.stroke();
  });

  // Erased rather than clipped: a clip costs the canvas a mask as large as itself.
  const clear = extras.clear;
  if (clear) {
    ctx.globalCompositeOperation = 'destination-out';
    ctx.beginPath();
    ctx.roundRect(clear.x, clear.y, clear.width, clear.height, clear.radius);
    ctx.fill();
    ctx.globalCompositeOperation = 'source-over';
  }

  drawVignette(ctx, width, height, theme);
}
