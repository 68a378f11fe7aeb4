// Short relative text for a timestamp: "never", "just now", "42s ago", "5m ago", "3h ago", "2d ago".
export function timeAgo(timestamp: string | null | undefined, now: number = Date.now()): string {
  if (!timestamp) return 'never';
  const at = Date.parse(timestamp);
  if (Number.isNaN(at)) return '—';
  if (at > now) return 'just now';
  const seconds = Math.floor((now - at) / 1000);
  if (seconds < 60) return `${seconds}s ago`;
  const minutes = Math.floor(seconds / 60);
  if (minutes < 60) return `${minutes}m ago`;
  const hours = Math.floor(minutes / 60);
  if (hours < 24) return `${hours}h ago`;
  return `${Math.floor(hours / 24)}d ago`;
}

// A timestamp as the platform's local date and time; "—" when there is none, and the text as it
// came when it does not read as a time.
export function localDateTime(timestamp: string | null | undefined): string {
  if (!timestamp) return '—';
  const at = Date.parse(timestamp);
  return Number.isNaN(at) ? timestamp : new Date(at).toLocaleString();
}
