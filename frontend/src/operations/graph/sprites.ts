// Small bitmaps drawn once and stamped each frame. Without a GPU, filling a thousand anti-aliased
// circles or shaping a thousand haloed labels every frame costs several times more than copying
// them from bitmaps made once.

export const labelFont = '-apple-system, BlinkMacSystemFont, "Segoe UI", Roboto, sans-serif';

export interface Sprite {
  image: HTMLCanvasElement;
  // The point of the image that lands on the stamped position.
  anchorX: number;
  anchorY: number;
}

export interface LabelStyle {
  // Sizes in device pixels.
  fontSize: number;
  halo: number;
  color: string;
  haloColor: string;
}

export interface DiscStyle {
  // Sizes in device pixels.
  radius: number;
  fill: string;
  stroke: string;
  strokeWidth: number;
}

const maxSprites = 8000;

export class Sprites {
  private readonly cache = new Map<string, Sprite | null>();
  private readonly measure: CanvasRenderingContext2D | null;

  constructor(
    private readonly createCanvas: () => HTMLCanvasElement = () => document.createElement('canvas'),
  ) {
    this.measure = createCanvas().getContext('2d');
  }

  label(text: string, style: LabelStyle): Sprite | null {
    return this.remember(`t|${style.fontSize}|${style.halo}|${style.color}|${style.haloColor}|${text}`, () =>
      this.drawLabel(text, style),
    );
  }

  disc(style: DiscStyle): Sprite | null {
    return this.remember(`d|${style.radius}|${style.fill}|${style.stroke}|${style.strokeWidth}`, () =>
      this.drawDisc(style),
    );
  }

  clear(): void {
    this.cache.clear();
  }

  private remember(key: string, draw: () => Sprite | null): Sprite | null {
    const known = this.cache.get(key);
    if (known !== undefined) return known;
    const sprite = draw();
    // Zooming through many sizes must not grow the cache without bound.
    if (this.cache.size >= maxSprites) this.cache.clear();
    this.cache.set(key, sprite);
    return sprite;
  }

  private canvas(width: number, height: number): [HTMLCanvasElement, CanvasRenderingContext2D] | null {
    const image = this.createCanvas();
    image.width = Math.max(1, Math.ceil(width));
    image.height = Math.max(1, Math.ceil(height));
    const context = image.getContext('2d');
    return context ? [image, context] : null;
  }

  private drawLabel(text: string, style: LabelStyle): Sprite | null {
    if (!this.measure) return null;
    const font = `${style.fontSize}px ${labelFont}`;
    this.measure.font = font;
    const metrics = this.measure.measureText(text);
    const pad = Math.ceil(style.halo / 2) + 1;
    const ascent = Math.ceil(metrics.actualBoundingBoxAscent || style.fontSize * 0.8);
    const descent = Math.ceil(metrics.actualBoundingBoxDescent || style.fontSize * 0.25);
    const width = Math.ceil(metrics.width) + 2 * pad;
    const made = this.canvas(width, ascent + descent + 2 * pad);
    if (!made) return null;
    const [image, c] = made;
    c.font = font;
    c.textAlign = 'center';
    c.textBaseline = 'alphabetic';
    c.lineJoin = 'round';
    const x = width / 2;
    const y = pad + ascent;
    if (style.halo > 0) {
      c.lineWidth = style.halo;
      c.strokeStyle = style.haloColor;
      c.strokeText(text, x, y);
    }
    c.fillStyle = style.color;
    c.fillText(text, x, y);
    return { image, anchorX: x, anchorY: y };
  }

  private drawDisc(style: DiscStyle): Sprite | null {
    const extent = style.radius + style.strokeWidth / 2 + 1;
    const size = Math.ceil(extent * 2);
    const made = this.canvas(size, size);
    if (!made) return null;
    const [image, c] = made;
    const centre = size / 2;
    c.beginPath();
    c.arc(centre, centre, style.radius, 0, Math.PI * 2);
    c.fillStyle = style.fill;
    c.fill();
    if (style.strokeWidth > 0) {
      c.lineWidth = style.strokeWidth;
      c.strokeStyle = style.stroke;
      c.stroke();
    }
    return { image, anchorX: centre, anchorY: centre };
  }
}
