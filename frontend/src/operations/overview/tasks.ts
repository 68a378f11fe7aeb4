import type { ChatSession } from '../../data/records';

// Every agent session is a task in one of four buckets.
export type TaskBucket = 'running' | 'input' | 'done' | 'failed';
export type TaskFilter = 'all' | TaskBucket;

export const TASK_FILTERS: ReadonlyArray<{ value: TaskFilter; label: string }> = [
  { value: 'all', label: 'All' },
  { value: 'running', label: 'Running' },
  { value: 'input', label: 'Needs input' },
  { value: 'done', label: 'Done' },
  { value: 'failed', label: 'Failed' },
];

type SessionFields = Pick<ChatSession, 'status' | 'outcome'>;

// A finished task that failed counts as failed; any status not named is still under way.
export function taskBucket(session: SessionFields): TaskBucket {
  switch (session.status) {
    case 'awaiting_input':
      return 'input';
    case 'done':
      return session.outcome === 'failure' ? 'failed' : 'done';
    case 'failed':
      return 'failed';
    default:
      return 'running';
  }
}

export type DotColour = 'warning' | 'success' | 'destructive' | 'primary';

export interface TaskLabel {
  text: string;
  dot: DotColour;
  pulsing: boolean;
}

export function taskLabel(session: SessionFields): TaskLabel {
  switch (taskBucket(session)) {
    case 'input':
      return { text: 'Needs input', dot: 'warning', pulsing: true };
    case 'done':
      return {
        text: session.outcome === 'partial' ? 'Done · partial' : 'Done',
        dot: 'success',
        pulsing: false,
      };
    case 'failed':
      return { text: 'Failed', dot: 'destructive', pulsing: false };
    case 'running':
      return { text: 'Running', dot: 'primary', pulsing: true };
  }
}

// An empty goal or title still counts as one: only a missing one falls through.
export function taskTitle(session: Pick<ChatSession, 'goal' | 'title'>): string {
  return session.goal ?? session.title ?? 'Untitled task';
}

export function bucketCounts(sessions: readonly SessionFields[]): Record<TaskFilter, number> {
  const counts: Record<TaskFilter, number> = {
    all: sessions.length,
    running: 0,
    input: 0,
    done: 0,
    failed: 0,
  };
  for (const session of sessions) counts[taskBucket(session)] += 1;
  return counts;
}

export function shownTasks<T extends SessionFields>(sessions: readonly T[], filter: TaskFilter): T[] {
  return filter === 'all' ? [...sessions] : sessions.filter((session) => taskBucket(session) === filter);
}

export function emptyText(filter: TaskFilter): string {
  if (filter === 'all')
    return 'No tasks yet. Start one above and Velis will plan it, execute it, and report the outcome.';
  const label = TASK_FILTERS.find((f) => f.value === filter)?.label ?? filter;
  return `No ${label.toLowerCase()} tasks.`;
}
