import { count, signalTotal, type Summary } from '../../data/records';

export type HealthLevel = 'ok' | 'degraded' | 'down';
export type SeverityLevel = 'critical' | 'warning' | 'none';

export interface Counters {
  entityTotal: number;
  typeCount: number;
  healthy: number;
  healthTotal: number;
  healthLevel: HealthLevel;
  signalTotal: number;
  severityLevel: SeverityLevel;
  approvals: number;
}

// The four counters of the overview; without a summary everything reads 0, "ok" and "none".
export function counters(summary: Summary | null | undefined): Counters {
  const byType = summary?.entities_by_type ?? {};
  let entityTotal = 0;
  for (const value of Object.values(byType)) entityTotal += count(value);
  const health = summary?.health ?? {};
  const down = count(health.down);
  const degraded = count(health.degraded);
  const healthy = count(health.healthy);
  const severity = summary?.signals_by_severity ?? {};
  return {
    entityTotal,
    typeCount: Object.keys(byType).length,
    healthy,
    healthTotal: healthy + degraded + down + count(health.unknown),
    healthLevel: down > 0 ? 'down' : degraded > 0 ? 'degraded' : 'ok',
    signalTotal: signalTotal(summary),
    severityLevel:
      count(severity.critical) !== 0 ? 'critical' : count(severity.warning) !== 0 ? 'warning' : 'none',
    approvals: count(summary?.approvals_pending),
  };
}
