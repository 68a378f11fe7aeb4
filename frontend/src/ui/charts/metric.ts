import type uPlot from 'uplot';
import { sampleValue, type MetricSample } from '../../data/records';
import { axisLabels, dayAndTime, dayOfMonth, daySplits } from './time';

// One line of a time chart: seconds since the epoch, and a value or a gap (null) for each.
export interface ChartLine {
  x: number[];
  y: Array<number | null>;
}

// A further line over the same times as the chart's first.
export interface ChartSeries {
  label: string;
  colour: string;
  y: Array<number | null>;
}

export const CHART_HEIGHT = 160;
// The width a chart takes while its block has none yet (not laid out, or hidden).
export const FALLBACK_WIDTH = 400;
export const LINE_COLOUR = '#58a6ff';
export const AXIS_COLOUR = '#8b949e';

// Samples in time order, whatever order they came in; unreadable timestamps are left out, and a
// sample without a value is a gap rather than a zero.
export function metricLine(samples: readonly MetricSample[] | null | undefined): ChartLine {
  const points: Array<[number, number | null]> = [];
  let sorted = true;
  for (const sample of samples ?? []) {
    const ms = Date.parse(sample.ts);
    if (Number.isNaN(ms)) continue;
    const at = ms / 1000;
    if (points.length && at < points[points.length - 1]![0]) sorted = false;
    points.push([at, sampleValue(sample)]);
  }
  if (!sorted) points.sort((a, b) => a[0] - b[0]);
  return { x: points.map((p) => p[0]), y: points.map((p) => p[1]) };
}

export function chartWidth(blockWidth: number, fallback: number = FALLBACK_WIDTH): number {
  const width = Math.floor(blockWidth);
  return width > 0 ? width : fallback;
}

// The console has one dark palette, and a chart sits in it whatever the system prefers: the axes
// in their fixed grey over the card's own surface.
export interface ChartPalette {
  surface: string;
  grid: string;
  readout: string;
  readoutBackground: string;
}

export function chartPalette(): ChartPalette {
  return {
    surface: 'transparent',
    grid: 'rgba(139, 148, 158, 0.16)',
    readout: '#e6edf3',
    readoutBackground: 'rgba(13, 17, 23, 0.85)',
  };
}

export interface ChartSetup {
  label: string;
  width: number;
  height: number;
  colour: string;
  onCursor: (index: number | null) => void;
  // Lines after the first, each in its own colour.
  more?: readonly ChartSeries[];
  // uPlot's legend under the plot (it shows the values under the cursor).
  legend?: boolean;
  // Dots on every sample, so a series of one sample still shows.
  points?: boolean;
  // How the legend names the time under the cursor.
  time?: { label: string; format: (seconds: number) => string };
  // Seconds shown either side of a lone sample.
  lonePad?: number;
  // One sample a day: the axis names days, and a lone day is drawn on that day alone.
  daily?: boolean;
}

// uPlot stretches the range of a lone sample on a time scale of seconds over about a thousand days;
// a lone sample gets a range of its own instead.
export function timeRange(
  times: ArrayLike<number>,
  min: number,
  max: number,
  lonePad: number,
  daily = false,
): [number, number] {
  if (times.length !== 1) return daily ? [min - 43_200, max + 43_200] : [min, max];
  const at = times[0]!;
  // A day of its own: from its morning to its evening, not two days of hours around it.
  if (daily) return [at - 43_200, at + 43_200];
  return [at - lonePad, at + lonePad];
}

export function chartOptions(setup: ChartSetup): uPlot.Options {
  const palette = chartPalette();
  const axis: uPlot.Axis = {
    stroke: AXIS_COLOUR,
    font: '11px -apple-system, BlinkMacSystemFont, "Segoe UI", Roboto, sans-serif',
    grid: { stroke: palette.grid, width: 1 },
    ticks: { stroke: palette.grid, width: 1, size: 4 },
  };
  const line = (label: string, colour: string): uPlot.Series => ({
    label,
    stroke: colour,
    width: 2,
    points: setup.points ? { show: true, size: 6, fill: colour, stroke: colour } : { show: false },
  });
  return {
    width: setup.width,
    height: setup.height,
    legend: { show: setup.legend ?? false },
    scales: {
      x: {
        time: true,
        range: (chart, min, max) => timeRange(chart.data[0], min, max, setup.lonePad ?? 3600, setup.daily),
      },
    },
    axes: [
      {
        ...axis,
        // Room for a label such as "08:20 PM" between two ticks.
        space: setup.daily ? 60 : 84,
        // The console's one time format rather than uPlot's own ("4:30pm" beside a table's "16:28").
        values: (chart, splits) =>
          axisLabels(splits, (chart.scales.x!.max ?? 0) - (chart.scales.x!.min ?? 0), setup.daily),
        ...(setup.daily
          ? { splits: (_chart: uPlot, _axis: number, min: number, max: number) => daySplits(min, max) }
          : {}),
      },
      { ...axis, size: 48 },
    ],
    series: [
      setup.time
        ? {
            label: setup.time.label,
            value: (_chart: uPlot, seconds: number | null) =>
              seconds == null ? '—' : setup.time!.format(seconds),
          }
        : {},
      line(setup.label, setup.colour),
      ...(setup.more ?? []).map((series) => line(series.label, series.colour)),
    ],
    // Reading values is the point; zooming a small chart by dragging is more often an accident.
    cursor: {
      drag: { x: false, y: false, setScale: false },
      points: { size: 7, fill: setup.colour, stroke: setup.colour },
    },
    hooks: { setCursor: [(chart) => setup.onCursor(chart.cursor.idx ?? null)] },
  };
}

// "Dec 1, 14:05 · 42.1" for the sample under the cursor ("Dec 1 · 3" on an axis of days).
export function readoutText(line: ChartLine, index: number | null, daily = false): string {
  if (index === null || index < 0 || index >= line.x.length) return '';
  const at = daily ? dayOfMonth(line.x[index]! * 1000) : dayAndTime(line.x[index]! * 1000);
  const value = line.y[index];
  return `${at} · ${value === null || value === undefined ? '—' : formatValue(value)}`;
}

function formatValue(value: number): string {
  return Math.abs(value) >= 100 ? String(Math.round(value)) : String(Math.round(value * 100) / 100);
}

// What the chart shows, for assistive technology.
export function chartSummary(label: string, line: ChartLine): string {
  let latest: number | null = null;
  for (let i = line.y.length - 1; i >= 0 && latest === null; i--) latest = line.y[i] ?? null;
  const tail = latest === null ? 'no values' : `latest ${formatValue(latest)}`;
  return `${label}: ${line.x.length} samples, ${tail}`;
}
