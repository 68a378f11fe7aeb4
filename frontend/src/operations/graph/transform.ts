import { drawingHeight, drawingWidth } from './model';

// How the drawing is placed: graph point p is drawn at p × k + (x, y), in drawing units.
export interface ViewTransform {
  x: number;
  y: number;
  k: number;
}

export const identityView: ViewTransform = { x: 0, y: 0, k: 1 };
export const minScale = 0.25;
export const maxScale = 6;
export const wheelFactor = 1.18;
const fitMargin = 70;
const fitMaxScale = 2.5;

export interface Point {
  x: number;
  y: number;
}

// Frames every positioned node with a margin, never closer than the cap (a lone node would
// otherwise fill the box).
export function fitView(nodes: ReadonlyArray<{ x?: number; y?: number }>): ViewTransform | null {
  let minX = Infinity;
  let maxX = -Infinity;
  let minY = Infinity;
  let maxY = -Infinity;
  for (const node of nodes) {
    if (node.x === undefined || node.y === undefined) continue;
    if (!Number.isFinite(node.x) || !Number.isFinite(node.y)) continue;
    minX = Math.min(minX, node.x);
    maxX = Math.max(maxX, node.x);
    minY = Math.min(minY, node.y);
    maxY = Math.max(maxY, node.y);
  }
  if (minX === Infinity) return null;
  const w = Math.max(maxX - minX, 1);
  const h = Math.max(maxY - minY, 1);
  const k = Math.min((drawingWidth - 2 * fitMargin) / w, (drawingHeight - 2 * fitMargin) / h, fitMaxScale);
  const cx = (minX + maxX) / 2;
  const cy = (minY + maxY) / 2;
  return { x: drawingWidth / 2 - cx * k, y: drawingHeight / 2 - cy * k, k };
}

export function clampScale(k: number): number {
  return Math.min(maxScale, Math.max(minScale, k));
}

// Scales by `factor` within the limits, keeping the drawing point `at` where it is.
export function zoomAt(view: ViewTransform, at: Point, factor: number): ViewTransform {
  const k = clampScale(view.k * factor);
  const gx = (at.x - view.x) / view.k;
  const gy = (at.y - view.y) / view.k;
  return { x: at.x - gx * k, y: at.y - gy * k, k };
}

export function wheelZoom(view: ViewTransform, at: Point, deltaY: number): ViewTransform {
  return zoomAt(view, at, deltaY < 0 ? wheelFactor : 1 / wheelFactor);
}

export function toGraph(view: ViewTransform, drawing: Point): Point {
  return { x: (drawing.x - view.x) / view.k, y: (drawing.y - view.y) / view.k };
}

// The drawing keeps its proportions inside the box and is centred in it, as an SVG view box is
// by default; this is where it lands and at what size.
export interface Placement {
  scale: number;
  offsetX: number;
  offsetY: number;
}

export function placeDrawing(boxWidth: number, boxHeight: number): Placement {
  const scale = Math.max(Math.min(boxWidth / drawingWidth, boxHeight / drawingHeight), 1e-6);
  return {
    scale,
    offsetX: (boxWidth - drawingWidth * scale) / 2,
    offsetY: (boxHeight - drawingHeight * scale) / 2,
  };
}

// A point of the box (pixels from its top left) in drawing units.
export function boxToDrawing(placement: Placement, box: Point): Point {
  return {
    x: (box.x - placement.offsetX) / placement.scale,
    y: (box.y - placement.offsetY) / placement.scale,
  };
}
