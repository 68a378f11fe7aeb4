import { nodeLabel } from './model';

// Labels under the nodes must not run over each other or over another node: each is cut to a
// readable length (the whole slug is the node's tooltip and in its details), and where two would
// still meet, the one of the more important node is drawn and the other waits for hover, focus or
// selection.

export const labelLimit = 16;
// The width of one character of the 9 px label font, about.
const charWidth = 5.2;
const labelHeight = 11;

export function shortLabel(slug: string): string {
  const label = nodeLabel(slug);
  return label.length > labelLimit ? `${label.slice(0, labelLimit - 1)}…` : label;
}

export interface Placed {
  slug: string;
  x: number;
  y: number;
  r: number;
  // Higher first: the selected node, then those being touched, then by degree.
  priority: number;
}

interface Box {
  left: number;
  right: number;
  top: number;
  bottom: number;
}

const overlaps = (a: Box, b: Box) =>
  a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;

// The slugs whose labels are drawn.
export function placeLabels(points: readonly Placed[]): Set<string> {
  const taken: Box[] = points.map((p) => ({
    left: p.x - p.r,
    right: p.x + p.r,
    top: p.y - p.r,
    bottom: p.y + p.r,
  }));
  const shown = new Set<string>();
  const order = points.map((p, i) => ({ p, i })).sort((a, b) => b.p.priority - a.p.priority);
  for (const { p, i } of order) {
    const width = shortLabel(p.slug).length * charWidth;
    const top = p.y + p.r + 2;
    const box: Box = { left: p.x - width / 2, right: p.x + width / 2, top, bottom: top + labelHeight };
    // A label may touch its own node, and no other box.
    if (taken.some((other, j) => j !== i && overlaps(box, other))) continue;
    taken.push(box);
    shown.add(p.slug);
  }
  return shown;
}
