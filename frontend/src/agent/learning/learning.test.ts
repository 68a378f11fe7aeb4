import { describe, expect, it } from 'vitest';
import {
  capabilityVariant,
  dayTime,
  firstSucceeded,
  hasRate,
  outcomeChart,
  outcomeSummary,
  percent,
} from './learning';

describe('learning helpers', () => {
  it.each([
    [3, 3, 'default'],
    [0, 4, 'destructive'],
    [0, 0, 'destructive'],
    [2, 4, 'secondary'],
  ] as const)('a capability with %i of %i successes gets a %s badge', (successes, total, variant) => {
    expect(capabilityVariant({ successes, total })).toBe(variant);
  });

  it.each([
    [0.875, 88],
    [0.285, 29],
    [0.005, 1],
    [0, 0],
    [1, 100],
    [0.934, 93],
  ])('%f reads %i per cent', (fraction, whole) => {
    expect(percent(fraction)).toBe(whole);
  });

  it('shows a success rate only when there is a number', () => {
    expect([0, 0.5, null, undefined, NaN].map(hasRate)).toEqual([true, true, false, false, false]);
  });

  it('names the first success by month and day, or says there is none', () => {
    expect(firstSucceeded('2026-10-04T12:00:00Z', 'en-US')).toBe('first succeeded Oct 4');
    expect(firstSucceeded(undefined)).toBe('no successes yet');
    expect(firstSucceeded(null)).toBe('no successes yet');
  });

  it('puts the days in time order as seconds, leaves out unreadable days and keeps missing counts as gaps', () => {
    const chart = outcomeChart([
      { day: '2026-11-03', successes: 4, failures: 2 },
      { day: 'someday', successes: 9, failures: 9 },
      { day: '2026-11-02', successes: 3, failures: null as unknown as number },
    ]);
    expect(chart.succeeded.x).toEqual([dayTime('2026-11-02') / 1000, dayTime('2026-11-03') / 1000]);
    expect(chart.succeeded.y).toEqual([3, 4]);
    expect(chart.failed).toMatchObject({ label: 'failed', colour: '#f85149', y: [null, 2] });
    expect(outcomeSummary(chart)).toBe('Execution outcomes over 2 days: 7 succeeded, 2 failed');
  });

  it('reads a bare date as that local day and a full time as given', () => {
    expect(new Date(dayTime('2026-11-02')).getDate()).toBe(2);
    expect(new Date(dayTime('2026-11-02')).getHours()).toBe(0);
    expect(dayTime('2026-11-02T06:00:00Z')).toBe(Date.parse('2026-11-02T06:00:00Z'));
  });
});
