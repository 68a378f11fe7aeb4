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

// A text filter over what a signal is about and what kind it is, without regard to case.
export function matchesText(signal: Pick<Signal, 'target' | 'kind'>, text: string): boolean {
  const q = text.trim().toLowerCase();
  if (!q) return true;
  return (signal.target ?? '').toLowerCase().includes(q) || (signal.kind ?? '').toLowerCase().includes(q);
}

export const SIGNAL_COLUMNS = ['target', 'kind', 'severity', 'state', 'occurrences', 'last_seen'] as const;
export type SignalColumn = (typeof SIGNAL_COLUMNS)[number];

const severityRank: Record<string, number> = { info: 1, warning: 2, critical: 3 };
const stateRank: Record<string, number> = {
  raised: 1,
  acknowledged: 2,
  acting: 3,
  muted: 4,
  failed: 5,
  resolved: 6,
};

// What a column sorts by: severity from info up to critical, state along a signal's life.
export function signalSortValue(signal: Signal, column: SignalColumn): string | number {
  switch (column) {
    case 'target':
      return signal.target ?? '';
    case 'kind':
      return signal.kind ?? '';
    case 'severity':
      return severityRank[signal.severity] ?? 0;
    case 'state':
      return stateRank[signal.state] ?? 0;
    case 'occurrences':
      return typeof signal.occurrence_count === 'number' ? signal.occurrence_count : -1;
    case 'last_seen': {
      const at = Date.parse(signal.last_seen_at ?? '');
      return Number.isNaN(at) ? -Infinity : at;
    }
  }
}

export const SIGNAL_TABS: readonly SignalTab[] = ['open', 'muted', 'resolved'];
const SEVERITIES = SEVERITY_OPTIONS.map((option) => option.value as string);

// The view's state in its address: tab, severity, text filter, sort and a signal to show.
export interface SignalsAddress {
  tab: SignalTab;
  severity: SeverityFilter;
  q: string;
  sort: string | null;
  id: string | null;
}

export function readSignalsAddress(query: URLSearchParams): SignalsAddress {
  const tab = query.get('tab') ?? '';
  const severity = query.get('severity') ?? '';
  return {
    tab: (SIGNAL_TABS as readonly string[]).includes(tab) ? (tab as SignalTab) : 'open',
    severity: SEVERITIES.includes(severity) ? (severity as SeverityFilter) : 'all',
    q: query.get('q') ?? '',
    sort: query.get('sort'),
    id: query.get('id'),
  };
}
