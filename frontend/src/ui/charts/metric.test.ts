import { describe, expect, it } from 'vitest';
import { chartOptions, chartWidth, metricLine, readoutText, timeRange } from './metric';
import { axisLabels, daySplits, timeOfDay } from './time';

describe('metric lines', () => {
  it('takes seconds with fractions, the value, else the average, else a gap, in time order', () => {
    const line = metricLine([
      { ts: '2026-12-01T12:00:01.500Z', value: 0, avg: 9 },
      { ts: '2026-12-01T11:59:00Z', avg: 3 },
      { ts: 'not a time', value: 7 },
      { ts: '2026-12-01T12:01:00Z', value: null, avg: null },
    ]);
    const at = Date.parse('2026-12-01T12:00:00Z') / 1000;
    expect(line).toEqual({ x: [at - 60, at + 1.5, at + 60], y: [3, 0, null] });
    expect(metricLine(undefined)).toEqual({ x: [], y: [] });
  });

  it('is as wide as its block, or 400 wide while the block has no width', () => {
    expect(chartWidth(612.7)).toBe(612);
    expect(chartWidth(0)).toBe(400);
  });

  it('draws one 2 pixel line in the given colour on a time scale, without a legend', () => {
    const options = chartOptions({
      label: 'cpu_pct',
      width: 500,
      height: 160,
      colour: '#58a6ff',
      onCursor: () => {},
    });
    expect(options).toMatchObject({
      width: 500,
      height: 160,
      legend: { show: false },
      scales: { x: { time: true } },
    });
    expect(options.series[1]).toMatchObject({ label: 'cpu_pct', stroke: '#58a6ff', width: 2 });
    expect(options.axes?.map((axis) => axis.stroke)).toEqual(['#8b949e', '#8b949e']);
  });

  it('draws further lines in their own colours, with dots, the legend and a named time when asked', () => {
    const options = chartOptions({
      label: 'succeeded',
      width: 600,
      height: 180,
      colour: '#3fb950',
      onCursor: () => {},
      more: [{ label: 'failed', colour: '#f85149', y: [] }],
      legend: true,
      points: true,
      time: { label: 'Day', format: (seconds) => `day ${seconds}` },
    });
    expect(options.legend).toEqual({ show: true });
    expect(options.series.slice(1)).toMatchObject([
      { label: 'succeeded', stroke: '#3fb950', points: { show: true } },
      { label: 'failed', stroke: '#f85149', points: { show: true } },
    ]);
    const time = options.series[0]!;
    expect(time.label).toBe('Day');
    expect((time.value as (chart: unknown, seconds: number | null) => string)(null, 86400)).toBe('day 86400');
  });

  it('widens the time range of a lone sample and keeps any other; a lone day is drawn on its own day', () => {
    expect(timeRange([1000], 1000, 87_000_000, 60)).toEqual([940, 1060]);
    expect(timeRange([1000, 2000], 1000, 2000, 60)).toEqual([1000, 2000]);
    const day = new Date(2026, 11, 1).getTime() / 1000;
    expect(timeRange([day], day, day, 86_400, true)).toEqual([day - 43_200, day + 43_200]);
    expect(daySplits(day - 43_200, day + 43_200)).toEqual([day]);
  });

  it('writes its axis in the console’s one time format: times of day, or days', () => {
    const at = new Date(2026, 11, 1, 16, 28).getTime() / 1000;
    const labels = axisLabels([at, at + 3600], 7200);
    expect(labels[0]).toBe(
      `${timeOfDay(at * 1000)}\n${new Date(at * 1000).toLocaleDateString(undefined, { month: 'short', day: 'numeric' })}`,
    );
    expect(labels[1]).toBe(timeOfDay((at + 3600) * 1000));
    expect(axisLabels([at], 0, true)).toEqual([
      new Date(at * 1000).toLocaleDateString(undefined, { month: 'short', day: 'numeric' }),
    ]);
  });

  it('reads out the sample under the cursor, a gap as "—"', () => {
    const line = { x: [0, 60], y: [41.234, null] };
    expect(readoutText(line, 0)).toMatch(/ · 41\.23$/);
    expect(readoutText(line, 1)).toMatch(/ · —$/);
    expect(readoutText(line, null)).toBe('');
  });
});
