import { darkStroke, highlightColor, mutedLabelColor, type GraphLink, type GraphNode } from './model';
import { Sprites, labelFont, type LabelStyle, type Sprite } from './sprites';
import { placeDrawing, type Placement, type ViewTransform } from './transform';

// Everything a frame needs except the positions, which the layout moves. Rebuilt when the data,
// the filters, the focus or the search change; a frame only walks these arrays.
export interface NodeLook {
  node: GraphNode;
  fill: string;
  opacity: number;
  highlighted: boolean;
  inSearch: boolean;
  // Labelled whatever the zoom (highlighted, in the search, or lit by the focus).
  alwaysLabelled: boolean;
  // The painter's note of the bitmaps it last used for this node.
  disc?: { radius: number; strokeWidth: number; sprite: Sprite };
  label?: { style: LabelStyle; sprite: Sprite };
}

export interface EdgeLook {
  link: GraphLink;
  color: string;
  opacity: number;
  width: number;
  emphasized: boolean;
}

export interface Scene {
  nodes: NodeLook[];
  edges: EdgeLook[];
}

interface EdgeBatch {
  color: string;
  opacity: number;
  width: number;
  edges: EdgeLook[];
}

const edgeLabelBackground = '#0d1117';
// Thin lines drawn one device pixel wide take the rasteriser's hairline path, many times faster
// than stroking a path outline; below this width the difference cannot be seen.
const hairlineBelow = 1.5;
// The drawing space is scaled into whatever box it gets; below this size text cannot be read.
const minLabelPixels = 8;
// How far outside the canvas something may start and still reach into it (labels, halos).
const cullMargin = 200;

function batchEdges(edges: readonly EdgeLook[]): EdgeBatch[] {
  const batches = new Map<string, EdgeBatch>();
  for (const edge of edges) {
    const key = `${edge.color}|${edge.opacity}|${edge.width}`;
    let batch = batches.get(key);
    if (!batch) {
      batch = { color: edge.color, opacity: edge.opacity, width: edge.width, edges: [] };
      batches.set(key, batch);
    }
    batch.edges.push(edge);
  }
  // Emphasized edges last, so they lie over the dimmed ones.
  return [...batches.values()].sort((a, b) => a.opacity - b.opacity);
}

// Where an edge stops: short of the target by its radius and a gap, so the arrowhead shows.
export function edgeEnd(link: GraphLink): { x: number; y: number } {
  const sx = link.source.x ?? 0;
  const sy = link.source.y ?? 0;
  const tx = link.target.x ?? 0;
  const ty = link.target.y ?? 0;
  const length = Math.max(Math.hypot(tx - sx, ty - sy), 1);
  const back = link.target.radius + 3;
  return { x: tx - ((tx - sx) / length) * back, y: ty - ((ty - sy) / length) * back };
}

// Half-pixel steps keep the number of distinct bitmaps small while zooming.
function quantize(pixels: number, step = 0.5): number {
  return Math.max(step, Math.round(pixels / step) * step);
}

// Draws the graph on a canvas, in device pixels: positions are mapped by hand, so every stroke
// width and bitmap is exactly what reaches the screen.
export class GraphPainter {
  private readonly context: CanvasRenderingContext2D;
  private readonly sprites: Sprites;
  private edgeBatches: EdgeBatch[] = [];
  private emphasizedEdges: EdgeLook[] = [];
  private rings: NodeLook[] = [];
  private scene: Scene = { nodes: [], edges: [] };
  private ratio = 1;
  placement: Placement = placeDrawing(1, 1);

  constructor(
    private readonly canvas: HTMLCanvasElement,
    createCanvas?: () => HTMLCanvasElement,
  ) {
    const context = canvas.getContext('2d');
    if (!context) throw new Error('no 2d canvas');
    this.context = context;
    this.sprites = new Sprites(createCanvas);
  }

  // The box's size in CSS pixels; the backing store follows the device's pixel ratio.
  resize(width: number, height: number, ratio: number): void {
    const w = Math.max(1, width);
    const h = Math.max(1, height);
    this.ratio = ratio > 0 ? ratio : 1;
    this.canvas.width = Math.round(w * this.ratio);
    this.canvas.height = Math.round(h * this.ratio);
    this.placement = placeDrawing(w, h);
  }

  setScene(scene: Scene): void {
    this.scene = scene;
    this.edgeBatches = batchEdges(scene.edges);
    this.emphasizedEdges = scene.edges.filter((edge) => edge.emphasized);
    this.rings = scene.nodes.filter((look) => look.highlighted || look.inSearch);
  }

  // Label bitmaps made in one frame at most: a first frame of two thousand labels would hold the
  // page for half a second; the rest come in the next frames (`incomplete` asks for one).
  static readonly labelsPerFrame = 150;
  private newLabels = 0;
  incomplete = false;

  draw(view: ViewTransform): void {
    this.newLabels = 0;
    this.incomplete = false;
    const c = this.context;
    c.setTransform(1, 0, 0, 1, 0, 0);
    c.globalAlpha = 1;
    c.clearRect(0, 0, this.canvas.width, this.canvas.height);
    const { scale, offsetX, offsetY } = this.placement;
    const frame: Frame = {
      unit: this.ratio * scale * view.k,
      originX: this.ratio * (offsetX + scale * view.x),
      originY: this.ratio * (offsetY + scale * view.y),
      k: view.k,
      width: this.canvas.width,
      height: this.canvas.height,
    };
    this.drawEdges(frame);
    this.drawNodes(frame);
    this.drawLabels(frame);
    c.globalAlpha = 1;
  }

  private drawEdges(f: Frame): void {
    const c = this.context;
    c.lineCap = 'butt';
    for (const batch of this.edgeBatches) {
      const device = batch.width * f.unit;
      const hairline = device <= hairlineBelow;
      c.globalAlpha = batch.opacity;
      c.strokeStyle = batch.color;
      c.fillStyle = batch.color;
      c.lineWidth = hairline ? Math.min(device, 1) : device;
      // Markers scale with the line's own width: 7 × 7 marker units, the tip at the line's end.
      const arrowLength = 7 * device;
      const arrowHalf = (3.5 * 7 * device) / 8;
      const ends = this.ends(batch.edges.length);
      let drawn = 0;
      if (hairline) c.beginPath();
      for (const { link } of batch.edges) {
        const end = edgeEnd(link);
        const x1 = f.originX + (link.source.x ?? 0) * f.unit;
        const y1 = f.originY + (link.source.y ?? 0) * f.unit;
        const x2 = f.originX + end.x * f.unit;
        const y2 = f.originY + end.y * f.unit;
        if (outside(f, Math.min(x1, x2), Math.min(y1, y2), Math.max(x1, x2), Math.max(y1, y2), arrowLength))
          continue;
        if (!hairline) c.beginPath();
        c.moveTo(x1, y1);
        c.lineTo(x2, y2);
        if (!hairline) c.stroke();
        ends[drawn * 4] = x1;
        ends[drawn * 4 + 1] = y1;
        ends[drawn * 4 + 2] = x2;
        ends[drawn * 4 + 3] = y2;
        drawn += 1;
      }
      if (hairline) c.stroke();
      for (let i = 0; i < drawn; i++) {
        const x1 = ends[i * 4]!;
        const y1 = ends[i * 4 + 1]!;
        const x2 = ends[i * 4 + 2]!;
        const y2 = ends[i * 4 + 3]!;
        const length = Math.hypot(x2 - x1, y2 - y1) || 1;
        const ux = (x2 - x1) / length;
        const uy = (y2 - y1) / length;
        const baseX = x2 - ux * arrowLength;
        const baseY = y2 - uy * arrowLength;
        // One small path per arrowhead: the rasteriser fills these far faster than one large one.
        c.beginPath();
        c.moveTo(x2, y2);
        c.lineTo(baseX - uy * arrowHalf, baseY + ux * arrowHalf);
        c.lineTo(baseX + uy * arrowHalf, baseY - ux * arrowHalf);
        c.closePath();
        c.fill();
      }
    }
    if (f.k < 0.7 || this.emphasizedEdges.length === 0) return;
    const fontSize = Math.max((10 / f.k) * f.unit, minLabelPixels * this.ratio);
    c.font = `${fontSize}px ${labelFont}`;
    c.textAlign = 'center';
    c.textBaseline = 'alphabetic';
    c.lineJoin = 'round';
    c.lineWidth = (3 / f.k) * f.unit;
    c.strokeStyle = edgeLabelBackground;
    c.globalAlpha = 0.95;
    for (const { link, color } of this.emphasizedEdges) {
      const end = edgeEnd(link);
      const x = f.originX + (((link.source.x ?? 0) + end.x) / 2) * f.unit;
      const y = f.originY + (((link.source.y ?? 0) + end.y) / 2 - 4) * f.unit;
      if (outside(f, x, y, x, y, cullMargin)) continue;
      c.strokeText(link.type, x, y);
      c.fillStyle = color;
      c.fillText(link.type, x, y);
    }
  }

  private endBuffer = new Float64Array(0);

  private ends(count: number): Float64Array {
    if (this.endBuffer.length < count * 4) this.endBuffer = new Float64Array(count * 8);
    return this.endBuffer;
  }

  private drawNodes(f: Frame): void {
    const c = this.context;
    for (const look of this.rings) {
      const { node } = look;
      const x = f.originX + (node.x ?? 0) * f.unit;
      const y = f.originY + (node.y ?? 0) * f.unit;
      const r = (node.radius + 5) * f.unit;
      if (outside(f, x, y, x, y, r)) continue;
      c.globalAlpha = look.opacity * 0.25;
      c.fillStyle = look.fill;
      c.beginPath();
      c.arc(x, y, r, 0, Math.PI * 2);
      c.fill();
    }
    const strokeWidth = quantize(1.25 * f.unit, 0.25);
    for (const look of this.scene.nodes) {
      const { node } = look;
      const x = f.originX + (node.x ?? 0) * f.unit;
      const y = f.originY + (node.y ?? 0) * f.unit;
      const r = node.radius * f.unit;
      if (outside(f, x, y, x, y, r + strokeWidth)) continue;
      const radius = quantize(r, 0.25);
      // Most frames draw every node at the size of the last one; the lookup is skipped then.
      let sprite =
        look.disc?.radius === radius && look.disc.strokeWidth === strokeWidth ? look.disc.sprite : null;
      if (!sprite) {
        sprite = this.sprites.disc({ radius, fill: look.fill, stroke: darkStroke, strokeWidth });
        if (!sprite) continue;
        look.disc = { radius, strokeWidth, sprite };
      }
      c.globalAlpha = look.opacity;
      c.drawImage(sprite.image, Math.round(x - sprite.anchorX), Math.round(y - sprite.anchorY));
    }
    c.lineWidth = 2 * f.unit;
    c.strokeStyle = highlightColor;
    for (const look of this.rings) {
      const { node } = look;
      const x = f.originX + (node.x ?? 0) * f.unit;
      const y = f.originY + (node.y ?? 0) * f.unit;
      const r = node.radius * f.unit;
      if (outside(f, x, y, x, y, r + 2 * f.unit)) continue;
      c.globalAlpha = look.opacity;
      c.beginPath();
      c.arc(Math.round(x), Math.round(y), quantize(r, 0.25), 0, Math.PI * 2);
      c.stroke();
    }
  }

  private drawLabels(f: Frame): void {
    const allLabelled = f.k >= 0.8;
    // Font sizes are in drawing units scaled by the view; on screen that comes to:
    const perDrawingUnit = f.unit / f.k;
    const floor = minLabelPixels * this.ratio;
    const halo = quantize(Math.max(3 * perDrawingUnit, floor / 4));
    const plain = this.labelStyle('plain', quantize(Math.max((10 / Math.max(f.k, 1)) * f.unit, floor)), halo);
    const bright = this.labelStyle('bright', quantize(Math.max(12 * perDrawingUnit, floor + 1)), halo);
    for (const look of this.scene.nodes) {
      if (look.highlighted || !(allLabelled || look.alwaysLabelled)) continue;
      this.stamp(look, plain, f);
    }
    for (const look of this.rings) if (look.highlighted) this.stamp(look, bright, f);
  }

  private labelStyles: Record<'plain' | 'bright', LabelStyle | null> = { plain: null, bright: null };

  // The same object for as long as the sizes stay, so nodes can keep the bitmap they used.
  private labelStyle(kind: 'plain' | 'bright', fontSize: number, halo: number): LabelStyle {
    const known = this.labelStyles[kind];
    if (known && known.fontSize === fontSize && known.halo === halo) return known;
    const style: LabelStyle = {
      fontSize,
      halo,
      color: kind === 'plain' ? mutedLabelColor : highlightColor,
      haloColor: darkStroke,
    };
    this.labelStyles[kind] = style;
    return style;
  }

  private stamp(look: NodeLook, style: LabelStyle, f: Frame): void {
    const { node } = look;
    const x = f.originX + (node.x ?? 0) * f.unit;
    const y = f.originY + ((node.y ?? 0) + node.radius + 12) * f.unit;
    if (outside(f, x, y, x, y, cullMargin)) return;
    let sprite = look.label?.style === style ? look.label.sprite : null;
    if (!sprite) {
      if (this.newLabels >= GraphPainter.labelsPerFrame) {
        this.incomplete = true;
        return;
      }
      this.newLabels += 1;
      sprite = this.sprites.label(node.slug, style);
      if (!sprite) return;
      look.label = { style, sprite };
    }
    this.context.globalAlpha = look.opacity;
    this.context.drawImage(sprite.image, Math.round(x - sprite.anchorX), Math.round(y - sprite.anchorY));
  }
}

interface Frame {
  // Device pixels per graph unit, and where the graph's origin lands.
  unit: number;
  originX: number;
  originY: number;
  k: number;
  width: number;
  height: number;
}

function outside(f: Frame, minX: number, minY: number, maxX: number, maxY: number, margin: number): boolean {
  return maxX < -margin || maxY < -margin || minX > f.width + margin || minY > f.height + margin;
}
