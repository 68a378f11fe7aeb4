import type { KnowledgeStats } from '../../data/records';
import { count, kindCount } from '../../data/records';
import type { BadgeVariant } from '../../ui/badge';

// The source name of what Velis wrote itself.
export const VELIS_SOURCE = 'velis-agent';

export function kindVariant(kind: string | null | undefined): BadgeVariant {
  if (kind === 'runbook') return 'secondary';
  if (kind === 'investigation') return 'default';
  return 'outline';
}

// How long ago an item was learned: "just now" under a minute (and for times ahead of the clock),
// then whole minutes, hours or days; nothing at all for a time that cannot be read.
export function learnedAgo(updatedAt: string | null | undefined, now: number = Date.now()): string {
  const at = updatedAt ? Date.parse(updatedAt) : NaN;
  if (Number.isNaN(at)) return '';
  const seconds = Math.round((now - at) / 1000);
  if (seconds < 60) return 'just now';
  if (seconds < 3600) return `${Math.floor(seconds / 60)}m ago`;
  if (seconds < 86400) return `${Math.floor(seconds / 3600)}h ago`;
  return `${Math.floor(seconds / 86400)}d ago`;
}

export function resultsLine(results: number, query: string): string {
  return `${results} ${results === 1 ? 'result' : 'results'} for "${query}"`;
}

export function emptyRecentText(velisOnly: boolean): string {
  return velisOnly
    ? 'Velis hasn’t recorded any learnings yet — it will write them here as it solves problems.'
    : 'No knowledge yet.';
}

export interface Counters {
  total: number;
  agentAuthored: number;
  lastWeek: number;
  runbooks: number;
  investigations: number;
}

// A digest of the wrong shape counts as empty rather than breaking the page.
export function counters(stats: Partial<KnowledgeStats> | null | undefined): Counters {
  return {
    total: count(stats?.total),
    agentAuthored: count(stats?.agent_authored),
    lastWeek: count(stats?.last_7d),
    runbooks: kindCount({ by_kind: stats?.by_kind ?? {} }, 'runbook'),
    investigations: kindCount({ by_kind: stats?.by_kind ?? {} }, 'investigation'),
  };
}

// A knowledge item as the lists hand it to the document drawer.
export interface DocumentRef {
  slug: string;
  title: string;
  kind?: string;
  tags?: string[];
  // The entities a search result links it to.
  linked?: string[];
}
