import { describe, expect, it } from 'vitest';
import { boxToDrawing, fitView, placeDrawing, toGraph, wheelZoom, zoomAt } from './transform';

describe('fitting the view', () => {
  it('frames the nodes with a 70-unit margin, centred on the drawing', () => {
    const view = fitView([
      { x: 0, y: 0 },
      { x: 530, y: 0 },
      { x: 0, y: 200 },
    ])!;
    // Width decides: (1200 − 140) / 530 = 2, height would allow 3.3.
    expect(view.k).toBeCloseTo(2);
    expect(view.x).toBeCloseTo(600 - 265 * 2);
    expect(view.y).toBeCloseTo(400 - 100 * 2);
  });

  it('caps the scale at 2.5 when every node sits at one point, the point at the centre', () => {
    const view = fitView([
      { x: 50, y: -30 },
      { x: 50, y: -30 },
    ])!;
    expect(view.k).toBe(2.5);
    expect(view.x + 50 * view.k).toBeCloseTo(600);
    expect(view.y - 30 * view.k).toBeCloseTo(400);
  });

  it('does nothing without a positioned node', () => {
    expect(fitView([])).toBeNull();
    expect(
      fitView([
        { x: undefined, y: 3 },
        { x: NaN, y: 1 },
      ]),
    ).toBeNull();
  });
});

describe('zooming', () => {
  it('keeps the point under the pointer where it is', () => {
    const before = { x: 30, y: -20, k: 1.5 };
    const at = { x: 420, y: 310 };
    const after = zoomAt(before, at, 1.18);
    expect(after.k).toBeCloseTo(1.77);
    expect(toGraph(after, at).x).toBeCloseTo(toGraph(before, at).x);
    expect(toGraph(after, at).y).toBeCloseTo(toGraph(before, at).y);
  });

  it('zooms in on a scroll up, out on a scroll down, and stops at 600% and 25%', () => {
    let view = { x: 0, y: 0, k: 1 };
    expect(wheelZoom(view, { x: 0, y: 0 }, -1).k).toBeCloseTo(1.18);
    expect(wheelZoom(view, { x: 0, y: 0 }, 1).k).toBeCloseTo(1 / 1.18);
    for (let i = 0; i < 20; i++) view = wheelZoom(view, { x: 600, y: 400 }, -3);
    expect(view.k).toBe(6);
    for (let i = 0; i < 30; i++) view = wheelZoom(view, { x: 600, y: 400 }, 3);
    expect(view.k).toBe(0.25);
  });
});

describe('placing the drawing in its box', () => {
  it('keeps the proportions and centres the drawing, as a view box does', () => {
    const wide = placeDrawing(2400, 800);
    expect(wide).toEqual({ scale: 1, offsetX: 600, offsetY: 0 });
    const tall = placeDrawing(600, 1000);
    expect(tall.scale).toBe(0.5);
    expect(tall.offsetY).toBe(300);
    expect(boxToDrawing(tall, { x: 300, y: 500 })).toEqual({ x: 600, y: 400 });
  });
});
