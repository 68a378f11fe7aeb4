// Draws the backdrop on a 2D canvas. Pixels are the cost of a frame, so the wash over the graph is
// a still CSS layer above the canvas (see washStyle) rather than a gradient painted every frame,
// and each colour's node (halo and core) is drawn once into a small sprite that frames stamp at
// the node's size, instead of a radial gradient and a circle per node and frame.
import { healthColor } from '../../../ui/fleet/health';
import type { Theme } from '../../../ui/theme';
import {
  depthOrigin,
  drift,
  healthLevel,
  nodeRadius,
  type Camera,
  type HealthLevel,
  type Scene,
} from './scene';

export interface Viewport {
  // CSS pixels, and the device pixels per CSS pixel (at most 2).
  width: number;
  height: number;
  ratio: number;
}

interface Palette {
  edge: string;
  halo: number;
  core: number;
  wash: string;
}

const PALETTES: Record<Theme, Palette> = {
  dark: { edge: 'rgba(140,175,230,0.28)', halo: 0.45, core: 0.7, wash: '13,17,23' },
  light: { edge: 'rgba(60,90,140,0.22)', halo: 0.32, core: 0.55, wash: '255,255,255' },
};

// The wash keeps the middle calm, so the graph shows most at the borders: from the centre to half
// the diagonal (the farthest corner).
const WASH_STOPS: ReadonlyArray<readonly [number, number]> = [
  [0, 0.68],
  [0.45, 0.32],
  [1, 0.02],
];

export function washStyle(theme: Theme): string {
  const colour = PALETTES[theme].wash;
  const stops = WASH_STOPS.map(([at, alpha]) => `rgba(${colour},${alpha}) ${at * 100}%`).join(', ');
  return `background: radial-gradient(circle farthest-corner at 50% 50%, ${stops})`;
}

const LEVELS: readonly HealthLevel[] = ['healthy', 'degraded', 'down', 'unknown'];
const HALO_SPREAD = 3.2;
// Big enough for the largest halo at twice the CSS resolution.
const SPRITE_SIZE = 160;

function rgba(hex: string, alpha: number): string {
  const n = Number.parseInt(hex.slice(1), 16);
  return `rgba(${(n >> 16) & 255},${(n >> 8) & 255},${n & 255},${alpha})`;
}

type Canvas2D = CanvasRenderingContext2D;

export interface RendererOptions {
  // The straightforward way, for comparison in the benchmark: a gradient per halo, and the wash
  // painted on the canvas every frame.
  plain?: boolean;
  createCanvas?: () => HTMLCanvasElement;
}

export class BackdropRenderer {
  private viewport: Viewport = { width: 0, height: 0, ratio: 1 };
  private sprites: Record<HealthLevel, HTMLCanvasElement> | null = null;
  private spriteTheme: Theme | null = null;
  private wash: CanvasGradient | null = null;
  private washKey = '';
  // Node positions of the current frame, reused between frames.
  private xs = new Float64Array(0);
  private ys = new Float64Array(0);
  private rs = new Float64Array(0);

  constructor(
    private readonly ctx: Canvas2D,
    private readonly options: RendererOptions = {},
  ) {}

  resize(viewport: Viewport): void {
    this.viewport = viewport;
    this.washKey = '';
  }

  draw(scene: Scene | null, t: number, camera: Pick<Camera, 'x' | 'y'>, theme: Theme): void {
    const { ctx } = this;
    const { width, height, ratio } = this.viewport;
    ctx.setTransform(ratio, 0, 0, ratio, 0, 0);
    ctx.clearRect(0, 0, width, height);
    if (scene && scene.nodes.length) this.drawGraph(scene, t, camera, theme);
    if (this.options.plain) {
      ctx.fillStyle = this.washFor(theme);
      ctx.fillRect(0, 0, width, height);
    }
  }

  private drawGraph(scene: Scene, t: number, camera: Pick<Camera, 'x' | 'y'>, theme: Theme): void {
    const { ctx } = this;
    const palette = PALETTES[theme];
    const d = drift(t);
    const cx = this.viewport.width / 2;
    const cy = this.viewport.height / 2;

    ctx.beginPath();
    for (const edge of scene.edges) {
      const { source: a, target: b } = edge;
      if (!Number.isFinite(a.x + a.y + b.x + b.y)) continue;
      const { ox, oy } = depthOrigin(cx, cy, edge.z, d, camera);
      ctx.moveTo(ox + d.zoom * a.x, oy + d.zoom * a.y);
      ctx.lineTo(ox + d.zoom * b.x, oy + d.zoom * b.y);
    }
    // One device pixel: a hairline, which rasterises far faster than a wider stroke.
    ctx.lineWidth = 1 / this.viewport.ratio;
    ctx.strokeStyle = palette.edge;
    ctx.stroke();

    const count = scene.nodes.length;
    if (this.xs.length < count) {
      this.xs = new Float64Array(count);
      this.ys = new Float64Array(count);
      this.rs = new Float64Array(count);
    }
    const levels = new Array<HealthLevel>(count);
    for (let i = 0; i < count; i++) {
      const node = scene.nodes[i]!;
      const { ox, oy } = depthOrigin(cx, cy, node.z, d, camera);
      this.xs[i] = ox + d.zoom * node.x;
      this.ys[i] = oy + d.zoom * node.y;
      this.rs[i] = nodeRadius(node.degree) * d.zoom * (0.7 + 0.6 * node.z);
      levels[i] = healthLevel(scene.health[node.id]);
    }

    const sprites = this.options.plain ? null : this.spritesFor(theme);
    if (sprites) this.stampNodes(count, levels, sprites);
    else this.paintNodes(count, levels, palette);
  }

  // Each node as described: a halo gradient of its own, then its core.
  private paintNodes(count: number, levels: HealthLevel[], palette: Palette): void {
    const { ctx } = this;
    for (let i = 0; i < count; i++) {
      const x = this.xs[i]!;
      const y = this.ys[i]!;
      const r = this.rs[i]!;
      const reach = r * HALO_SPREAD;
      const colour = healthColor(levels[i]!);
      const gradient = ctx.createRadialGradient(x, y, 0, x, y, reach);
      gradient.addColorStop(0, rgba(colour, palette.halo));
      gradient.addColorStop(1, rgba(colour, 0));
      ctx.fillStyle = gradient;
      ctx.beginPath();
      ctx.arc(x, y, reach, 0, 2 * Math.PI);
      ctx.fill();
      ctx.fillStyle = rgba(colour, palette.core);
      ctx.beginPath();
      ctx.arc(x, y, r, 0, 2 * Math.PI);
      ctx.fill();
    }
  }

  // The same picture from one sprite per colour, halo and core together, scaled to the node.
  private stampNodes(
    count: number,
    levels: HealthLevel[],
    sprites: Record<HealthLevel, HTMLCanvasElement>,
  ): void {
    for (let i = 0; i < count; i++) {
      const reach = this.rs[i]! * HALO_SPREAD;
      this.ctx.drawImage(sprites[levels[i]!], this.xs[i]! - reach, this.ys[i]! - reach, 2 * reach, 2 * reach);
    }
  }

  private spritesFor(theme: Theme): Record<HealthLevel, HTMLCanvasElement> | null {
    if (this.sprites && this.spriteTheme === theme) return this.sprites;
    const create = this.options.createCanvas ?? (() => document.createElement('canvas'));
    const palette = PALETTES[theme];
    const sprites = {} as Record<HealthLevel, HTMLCanvasElement>;
    const half = SPRITE_SIZE / 2;
    for (const level of LEVELS) {
      const canvas = create();
      canvas.width = SPRITE_SIZE;
      canvas.height = SPRITE_SIZE;
      // On the CPU, like the canvas they are stamped into: a GPU-backed sprite would have to be
      // read back to be drawn there, and holds a GL surface of its own.
      const ctx = canvas.getContext('2d', { willReadFrequently: true });
      if (!ctx) return null;
      const colour = healthColor(level);
      const gradient = ctx.createRadialGradient(half, half, 0, half, half, half);
      gradient.addColorStop(0, rgba(colour, palette.halo));
      gradient.addColorStop(1, rgba(colour, 0));
      ctx.fillStyle = gradient;
      ctx.fillRect(0, 0, SPRITE_SIZE, SPRITE_SIZE);
      ctx.fillStyle = rgba(colour, palette.core);
      ctx.beginPath();
      ctx.arc(half, half, half / HALO_SPREAD, 0, 2 * Math.PI);
      ctx.fill();
      sprites[level] = canvas;
    }
    this.sprites = sprites;
    this.spriteTheme = theme;
    return sprites;
  }

  private washFor(theme: Theme): CanvasGradient {
    const { width, height } = this.viewport;
    const key = `${width}x${height}:${theme}`;
    if (this.wash && this.washKey === key) return this.wash;
    const cx = width / 2;
    const cy = height / 2;
    const colour = PALETTES[theme].wash;
    const wash = this.ctx.createRadialGradient(cx, cy, 0, cx, cy, Math.hypot(width, height) / 2);
    for (const [at, alpha] of WASH_STOPS) wash.addColorStop(at, `rgba(${colour},${alpha})`);
    this.wash = wash;
    this.washKey = key;
    return wash;
  }
}
