import type { BadgeVariant } from '../../ui/badge';
import type { Approval, Execution } from '../../data/records';

// Run time of an execution. There is no hour unit: an hour reads "60m 0s".
export function formatDuration(ms: number | null | undefined): string {
  if (ms == null || !Number.isFinite(ms)) return '—';
  if (ms < 1000) return `${ms}ms`;
  // Halves round up.
  const seconds = Math.floor(ms / 1000 + 0.5);
  if (seconds < 60) return `${seconds}s`;
  return `${Math.floor(seconds / 60)}m ${seconds % 60}s`;
}

// Age of an execution. An unreadable timestamp, or the epoch itself (a zero the server left
// unset), gives an empty cell; anything under a minute, the future included, is "just now".
export function formatAge(timestamp: string | null | undefined, now: number = Date.now()): string {
  if (!timestamp) return '';
  const at = Date.parse(timestamp);
  if (Number.isNaN(at) || at === 0) return '';
  const age = Math.round((now - at) / 1000);
  if (age < 60) return 'just now';
  if (age < 3600) return `${Math.floor(age / 60)}m ago`;
  if (age < 86400) return `${Math.floor(age / 3600)}h ago`;
  return `${Math.floor(age / 86400)}d ago`;
}

export function riskVariant(riskClass: string | null | undefined): BadgeVariant {
  if (riskClass === 'destructive') return 'destructive';
  if (riskClass === 'config_mutation') return 'secondary';
  return 'default';
}

// Shared with the task panel's session summary.
export { executionStatusVariant } from '../../ui/fleet/health';

// An execution that has not finished can still be stopped.
export function isCancellable(execution: Pick<Execution, 'status'>): boolean {
  return (
    execution.status === 'pending_approval' ||
    execution.status === 'approved' ||
    execution.status === 'running'
  );
}

export const RECENTLY_DECIDED = 20;

// Pending approvals, and the newest decided ones, both in the server's order.
export function splitApprovals(approvals: readonly Approval[]): { pending: Approval[]; decided: Approval[] } {
  const pending: Approval[] = [];
  const decided: Approval[] = [];
  for (const approval of approvals) {
    if (approval.status === 'pending') pending.push(approval);
    else if (decided.length < RECENTLY_DECIDED) decided.push(approval);
  }
  return { pending, decided };
}
