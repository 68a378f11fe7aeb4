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

const minute = 60_000;

// Relative time both ways, in words that fit a narrow column: "just now", "4 min ago", "3 h ago",
// "2 d ago", and ahead "in under a minute", "in 12 min", "in 5 h". "—" for none; text that is not a
// time as it came.
export function relativeTime(timestamp: string | null | undefined, now: number = Date.now()): string {
  if (!timestamp) return '—';
  const at = Date.parse(timestamp);
  if (Number.isNaN(at)) return timestamp;
  const ahead = at - now;
  const span = Math.abs(ahead);
  if (span < minute) return ahead > 0 ? 'in under a minute' : 'just now';
  const minutes = Math.floor(span / minute);
  const text =
    minutes < 60
      ? `${minutes} min`
      : minutes < 60 * 24
        ? `${Math.floor(minutes / 60)} h`
        : `${Math.floor(minutes / 1440)} d`;
  return ahead > 0 ? `in ${text}` : `${text} ago`;
}
