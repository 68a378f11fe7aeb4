import type { BadgeVariant } from '../../ui/badge';
import type { ChatSession, PlanStep } from '../../data/records';

export interface StatusLook {
  label: string;
  // A background utility for the dot.
  dot: string;
  pulses: boolean;
  badge: BadgeVariant;
}

export function statusLook(task: Pick<ChatSession, 'status' | 'outcome'> | null | undefined): StatusLook {
  switch (task?.status) {
    case 'awaiting_input':
      return { label: 'Needs your input', dot: 'bg-warning', pulses: true, badge: 'secondary' };
    case 'done':
      return task.outcome === 'partial'
        ? { label: 'Done · partial', dot: 'bg-warning', pulses: false, badge: 'secondary' }
        : { label: 'Done', dot: 'bg-success', pulses: false, badge: 'default' };
    case 'failed':
      return { label: 'Failed', dot: 'bg-destructive', pulses: false, badge: 'destructive' };
    case 'planning':
      return { label: 'Planning', dot: 'bg-primary', pulses: true, badge: 'secondary' };
    case 'executing':
      return { label: 'Executing', dot: 'bg-primary', pulses: true, badge: 'secondary' };
    default:
      return { label: 'Active', dot: 'bg-muted-foreground', pulses: false, badge: 'outline' };
  }
}

export function taskHeading(task: Pick<ChatSession, 'goal' | 'title'>): string {
  return task.goal?.trim() || task.title?.trim() || 'Untitled task';
}

export function planProgress(steps: readonly PlanStep[]): { done: number; total: number; percent: number } {
  const done = steps.filter((s) => s.status === 'done').length;
  const total = steps.length;
  return { done, total, percent: total ? Math.round((done / total) * 100) : 0 };
}

export function actionCount(n: number): string {
  return `${n} ${n === 1 ? 'action' : 'actions'}`;
}

export type OutcomeTone = 'destructive' | 'warning' | 'success';

export function outcomeTone(outcome: string): OutcomeTone {
  return outcome === 'failure' ? 'destructive' : outcome === 'partial' ? 'warning' : 'success';
}

// When the "This session" record needs fetching: a session is open, nothing streams, and the
// session or its status differs from what the stored record was fetched for.
export function summaryKey(session: string | null, streaming: boolean, task: ChatSession | null): string | null {
  if (!session || streaming) return null;
  return `${session}\u0000${task?.status ?? ''}`;
}
