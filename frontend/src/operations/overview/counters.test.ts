import { describe, expect, it } from 'vitest';
import { counters } from './counters';

describe('overview counters', () => {
  it('read zero, ok and none without a summary', () => {
    expect(counters(null)).toEqual({
      entityTotal: 0,
      typeCount: 0,
      healthy: 0,
      healthTotal: 0,
      healthLevel: 'ok',
      signalTotal: 0,
      severityLevel: 'none',
      approvals: 0,
    });
  });

  it('sum entities and count their types', () => {
    expect(counters({ entities_by_type: { host: 2, service: 3 } })).toMatchObject({
      entityTotal: 5,
      typeCount: 2,
    });
    expect(counters({ entities_by_type: {} })).toMatchObject({ entityTotal: 0, typeCount: 0 });
  });

  it.each([
    [{ healthy: 5, degraded: 0, down: 0, unknown: 1 }, 5, 6, 'ok'],
    [{ healthy: 5, degraded: 2, down: 0, unknown: 0 }, 5, 7, 'degraded'],
    [{ healthy: 5, degraded: 2, down: 1, unknown: 0 }, 5, 8, 'down'],
    [{ degraded: 1 }, 0, 1, 'degraded'],
  ])('health %j reads %i / %i, %s', (health, healthy, healthTotal, healthLevel) => {
    expect(counters({ health })).toMatchObject({ healthy, healthTotal, healthLevel });
  });

  it.each([
    [{ critical: 0, warning: 2 }, 2, 'warning'],
    [{ critical: 1, warning: 2, info: 4 }, 7, 'critical'],
    [{ info: 3 }, 3, 'none'],
    [{}, 0, 'none'],
  ])('signals %j total %i at level %s', (signals_by_severity, signalTotal, severityLevel) => {
    expect(counters({ signals_by_severity })).toMatchObject({ signalTotal, severityLevel });
  });
});
