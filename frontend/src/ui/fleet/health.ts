import type { BadgeVariant } from '../badge';

// Health and severity colours shared by every view.

type Health = string | null | undefined;

// Theme colours for text in lists.
export function healthTextClass(health: Health): string {
  switch (health) {
    case 'healthy':
      return 'text-success';
    case 'degraded':
      return 'text-warning';
    case 'down':
      return 'text-destructive';
    case 'stale':
      return 'text-warning/50';
    default:
      return 'text-muted-foreground';
  }
}

// Theme colours for status dots.
export function healthDotClass(health: Health): string {
  switch (health) {
    case 'healthy':
      return 'bg-success';
    case 'degraded':
      return 'bg-warning';
    case 'down':
      return 'bg-destructive';
    case 'stale':
      return 'bg-warning/50';
    default:
      return 'bg-muted-foreground';
  }
}

export const unmonitoredColor = '#58a6ff';

// Fixed colours for drawings (graphs, canvases), which do not follow the theme. An entity without
// any health entry is drawn apart from one whose health is "unknown".
export function healthColor(health: Health): string {
  if (health == null) return unmonitoredColor;
  switch (health) {
    case 'healthy':
      return '#3fb950';
    case 'degraded':
      return '#d29922';
    case 'down':
      return '#f85149';
    default:
      return '#8b949e';
  }
}

export function severityVariant(severity: string | null | undefined): BadgeVariant {
  if (severity === 'critical') return 'destructive';
  if (severity === 'warning') return 'secondary';
  return 'default';
}

// Badges of execution statuses, wherever executions are listed.
export function executionStatusVariant(status: string | null | undefined): BadgeVariant {
  switch (status) {
    case 'failed':
    case 'denied':
    case 'revoked':
    case 'cancelled':
      return 'destructive';
    case 'completed':
      return 'default';
    case 'running':
    case 'approved':
      return 'secondary';
    default:
      return 'outline';
  }
}
