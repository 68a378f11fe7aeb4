import { timeOfDay } from '../../ui/charts/time';
import { cellText, isObject, textOf, type Row } from './data';

export interface LxcRow {
  name: string;
  id: string;
  ip: string;
  health: string | null;
}

export function lxcRows(items: readonly unknown[]): LxcRow[] {
  return items.map((item) => {
    const row: Row = isObject(item) ? item : {};
    const slug = textOf(row.slug) ?? '';
    return {
      name: slug.slice(slug.lastIndexOf(':') + 1) || '—',
      id: row.pve_id == null || row.pve_id === '' ? '—' : String(row.pve_id),
      ip: textOf(row.lan_ip) ?? '—',
      health: textOf(row.health),
    };
  });
}

export interface Table {
  columns: string[];
  rows: string[][];
}

// The first row decides the columns; later rows show only those.
export function entityTable(items: readonly unknown[]): Table {
  const first = items[0];
  if (!isObject(first)) return { columns: ['value'], rows: items.map((item) => [cellText(item)]) };
  const columns = Object.keys(first).filter((key) => key !== '__renderer');
  return {
    columns,
    rows: items.map((item) => columns.map((column) => cellText(isObject(item) ? item[column] : undefined))),
  };
}

export interface MetricRow {
  time: string;
  metric: string;
  avg: string;
  min: string;
  max: string;
}

function figure(value: unknown): string {
  if (typeof value !== 'number' || !Number.isFinite(value)) return '—';
  return String(Math.round(value * 100) / 100);
}

export function metricRows(items: readonly unknown[]): MetricRow[] {
  return items.map((item) => {
    const row: Row = isObject(item) ? item : {};
    const bucket = textOf(row.bucket);
    const at = bucket ? Date.parse(bucket) : NaN;
    return {
      // The local time, as the chart above it writes it; a time that cannot be read, as written.
      time: !bucket ? '—' : Number.isNaN(at) ? bucket.slice(11, 16) || '—' : timeOfDay(at),
      metric: textOf(row.metric) ?? '—',
      avg: figure(row.avg),
      min: figure(row.min),
      max: figure(row.max),
    };
  });
}

export interface MetricLine {
  metric: string;
  x: number[];
  y: Array<number | null>;
}

// The first metric's averages in time order, for the card's chart; none when fewer than two
// samples have a time, since a line needs two points.
export function metricChartLine(items: readonly unknown[]): MetricLine | null {
  const rows = items.filter(isObject);
  const metric = textOf(rows[0]?.metric);
  const points: Array<[number, number | null]> = [];
  for (const row of rows) {
    if (textOf(row.metric) !== metric) continue;
    const at = Date.parse(textOf(row.bucket) ?? '');
    if (Number.isNaN(at)) continue;
    points.push([at / 1000, typeof row.avg === 'number' && Number.isFinite(row.avg) ? row.avg : null]);
  }
  if (points.length < 2) return null;
  points.sort((a, b) => a[0] - b[0]);
  return { metric: metric ?? 'value', x: points.map((p) => p[0]), y: points.map((p) => p[1]) };
}
