import { dayOfMonth, timeOfDay } from '../../ui/charts/time';

// When a message was written, in the console's time format: the time of day for today, with the
// date before it for any other day.
export function messageTime(at: string | null | undefined, now: Date = new Date()): string {
  const ms = at ? Date.parse(at) : NaN;
  if (Number.isNaN(ms)) return '';
  const time = timeOfDay(ms);
  if (new Date(ms).toDateString() === now.toDateString()) return time;
  return `${dayOfMonth(ms)}, ${time}`;
}
