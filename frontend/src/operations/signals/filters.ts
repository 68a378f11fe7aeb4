import type { Signal } from '../../data/records';

export type SignalTab = 'open' | 'muted' | 'resolved';
export type SeverityFilter = 'all' | 'critical' | 'warning' | 'info';

export const SEVERITY_OPTIONS: ReadonlyArray<{ value: SeverityFilter; label: string }> = [
  { value: 'all', label: 'All severities' },
  { value: 'critical', label: 'Critical' },
  { value: 'warning', label: 'Warning' },
  { value: 'info', label: 'Info' },
];

// The select's closed face names the chosen severity in the signals' own lower-case words.
export function severityFace(filter: string): string {
  return filter === 'all' ? 'All severities' : filter.toLowerCase();
}

// A state outside the six known ones belongs to no tab.
export function tabOf(state: string | null | undefined): SignalTab | null {
  switch (state) {
    case 'raised':
    case 'acknowledged':
    case 'acting':
      return 'open';
    case 'muted':
      return 'muted';
    case 'resolved':
    case 'failed':
      return 'resolved';
    default:
      return null;
  }
}

// The three tabs' lists in the server's order, each filtered by severity (exact match).
export function signalTabs(signals: readonly Signal[], filter: string): Record<SignalTab, Signal[]> {
  const tabs: Record<SignalTab, Signal[]> = { open: [], muted: [], resolved: [] };
  for (const signal of signals) {
    if (filter !== 'all' && signal.severity !== filter) continue;
    const tab = tabOf(signal.state);
    if (tab) tabs[tab].push(signal);
  }
  return tabs;
}
