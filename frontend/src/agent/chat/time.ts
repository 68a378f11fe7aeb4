// When a message was written, in the operator's locale (24-hour where the locale says so): the
// time of day for today, with the date before it for any other day.
export function messageTime(at: string | null | undefined, now: Date = new Date()): string {
  const ms = at ? Date.parse(at) : NaN;
  if (Number.isNaN(ms)) return '';
  const date = new Date(ms);
  const time = date.toLocaleTimeString(undefined, { hour: '2-digit', minute: '2-digit' });
  if (date.toDateString() === now.toDateString()) return time;
  return `${date.toLocaleDateString(undefined, { month: 'short', day: 'numeric' })}, ${time}`;
}

export function messageDateTime(at: string | null | undefined): string {
  const ms = at ? Date.parse(at) : NaN;
  return Number.isNaN(ms) ? '' : new Date(ms).toLocaleString();
}
