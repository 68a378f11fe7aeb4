export { localDateTime } from '../../ui/fleet/time';

export function actionCount(n: number): string {
  return `${n} ${n === 1 ? 'action' : 'actions'}`;
}

// A task is shown by its title when it has one.
export function taskTitle(task: { name: string; attributes?: Record<string, unknown> | null }): string {
  const title = task.attributes?.title;
  return typeof title === 'string' && title ? title : task.name;
}
