import type { ChartLine, ChartSeries } from '../../ui/charts';
import type { CapabilityEntry, OutcomeDay } from '../../data/records';
import type { BadgeVariant } from '../../ui/badge';
import { dayOfMonth } from '../../ui/charts/time';

export const SUCCEEDED_COLOUR = '#3fb950';
export const FAILED_COLOUR = '#f85149';
export const OUTCOME_CHART_HEIGHT = 180;
export const OUTCOME_CHART_FALLBACK_WIDTH = 600;

export function capabilityVariant(entry: Pick<CapabilityEntry, 'successes' | 'total'>): BadgeVariant {
  if (!entry.total || !entry.successes) return 'destructive';
  return entry.successes === entry.total ? 'default' : 'secondary';
}

// A fraction as a whole percentage, a half rounding up. The product is trimmed to 12 significant
// digits first, so 0.285 counts as the 28.5 it stands for rather than 28.499999999999996.
export function percent(fraction: number): number {
  return Math.round(Number((fraction * 100).toPrecision(12)));
}

export function hasRate(value: unknown): value is number {
  return typeof value === 'number' && Number.isFinite(value);
}

export function firstSucceeded(firstSuccess: string | null | undefined, locale?: string): string {
  if (!firstSuccess) return 'no successes yet';
  const at = Date.parse(firstSuccess);
  if (Number.isNaN(at)) return 'first succeeded —';
  const date = new Date(at).toLocaleDateString(locale, { month: 'short', day: 'numeric' });
  return `first succeeded ${date}`;
}

function countOrGap(value: unknown): number | null {
  return typeof value === 'number' && Number.isFinite(value) ? value : null;
}

export interface OutcomeChart {
  succeeded: ChartLine;
  failed: ChartSeries;
}

// A bare date is the local midnight that starts that day: read as UTC, as Date.parse does, it
// would sit on the evening before west of Greenwich, where the axis labels local days.
export function dayTime(day: string): number {
  const date = /^(\d{4})-(\d{2})-(\d{2})$/.exec(day);
  if (date) return new Date(Number(date[1]), Number(date[2]) - 1, Number(date[3])).getTime();
  return Date.parse(day);
}

// The days as seconds since the epoch in time order (the plot needs them ascending), with each
// day's successes and failures; a day that cannot be read as a time is left out.
export function outcomeChart(trend: readonly OutcomeDay[]): OutcomeChart {
  const days = trend
    .map((day) => ({ at: dayTime(String(day.day)) / 1000, day }))
    .filter(({ at }) => !Number.isNaN(at))
    .sort((a, b) => a.at - b.at);
  return {
    succeeded: { x: days.map(({ at }) => at), y: days.map(({ day }) => countOrGap(day.successes)) },
    failed: { label: 'failed', colour: FAILED_COLOUR, y: days.map(({ day }) => countOrGap(day.failures)) },
  };
}

export function outcomeSummary(chart: OutcomeChart): string {
  const sum = (values: Array<number | null>) => values.reduce<number>((total, v) => total + (v ?? 0), 0);
  const days = chart.succeeded.x.length;
  return `Execution outcomes over ${days} ${days === 1 ? 'day' : 'days'}: ${sum(chart.succeeded.y)} succeeded, ${sum(chart.failed.y)} failed`;
}

// The day under the cursor, as the legend names it.
export const outcomeDay = {
  label: 'Day',
  format: (seconds: number): string => dayOfMonth(seconds * 1000),
};
