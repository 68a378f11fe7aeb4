// A timestamp in the reader's own locale and time zone; what is not a timestamp stays as sent.
export function localDateTime(timestamp: string | null | undefined): string {
  if (!timestamp) return '—';
  const at = Date.parse(timestamp);
  return Number.isNaN(at) ? timestamp : new Date(at).toLocaleString();
}

export function actionCount(n: number): string {
  return `${n} ${n === 1 ? 'action' : 'actions'}`;
}

// A task is shown by its title when it has one.
export function taskTitle(task: { name: string; attributes?: Record<string, unknown> | null }): string {
  const title = task.attributes?.title;
  return typeof title === 'string' && title ? title : task.name;
}
