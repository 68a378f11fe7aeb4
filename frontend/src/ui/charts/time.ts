// One way to write times in charts, cards and tables: the operator's locale, 24-hour where the
// locale says so. One formatter each, since making one per call costs more than what it writes.
let clock: Intl.DateTimeFormat | null = null;
let clockSeconds: Intl.DateTimeFormat | null = null;
let day: Intl.DateTimeFormat | null = null;
let dayAndClock: Intl.DateTimeFormat | null = null;

// "16:28" (or "04:28 PM" where the locale writes it so).
export function timeOfDay(ms: number): string {
  clock ??= new Intl.DateTimeFormat(undefined, { hour: '2-digit', minute: '2-digit' });
  return clock.format(ms);
}

export function timeWithSeconds(ms: number): string {
  clockSeconds ??= new Intl.DateTimeFormat(undefined, {
    hour: '2-digit',
    minute: '2-digit',
    second: '2-digit',
  });
  return clockSeconds.format(ms);
}

// "Dec 1".
export function dayOfMonth(ms: number): string {
  day ??= new Intl.DateTimeFormat(undefined, { month: 'short', day: 'numeric' });
  return day.format(ms);
}

// "Dec 1, 16:28".
export function dayAndTime(ms: number): string {
  dayAndClock ??= new Intl.DateTimeFormat(undefined, {
    month: 'short',
    day: 'numeric',
    hour: '2-digit',
    minute: '2-digit',
  });
  return dayAndClock.format(ms);
}

const daySeconds = 86_400;

// Labels for a time axis over `span` seconds: the days for a span of two days or more (or an axis
// of days), the time of day below that, with the day at its first tick and where it changes.
export function axisLabels(splits: readonly number[], span: number, daily = false): string[] {
  if (daily || span >= 2 * daySeconds) return splits.map((s) => dayOfMonth(s * 1000));
  let lastDay = '';
  return splits.map((s, i) => {
    const date = dayOfMonth(s * 1000);
    const time = timeOfDay(s * 1000);
    const label = i === 0 || date !== lastDay ? `${time}\n${date}` : time;
    lastDay = date;
    return label;
  });
}

// The local midnights from the day of `min` to `max`, in seconds: the ticks of an axis of days.
export function daySplits(min: number, max: number): number[] {
  const start = new Date(min * 1000);
  start.setHours(0, 0, 0, 0);
  const splits: number[] = [];
  for (const at = new Date(start); at.getTime() / 1000 <= max; at.setDate(at.getDate() + 1))
    if (at.getTime() / 1000 >= min) splits.push(at.getTime() / 1000);
  // Thinned to about eight labels.
  const every = Math.max(1, Math.ceil(splits.length / 8));
  return splits.filter((_, i) => i % every === 0);
}
