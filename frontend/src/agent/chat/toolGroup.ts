import type { ToolCall } from '../../data/chat';

// What the tool group's header and list say, from its calls.
export interface GroupSummary {
  listed: ToolCall[];
  // Calls drawn as cards above the group instead.
  cards: number;
  done: number;
  failed: boolean;
  running: boolean;
  // The first listed call still running, for the header while the reply streams.
  current: string | null;
}

export const isDone = (call: ToolCall) => call.type === 'tool_result';
export const hasError = (call: ToolCall) =>
  isDone(call) && typeof call.error === 'string' && call.error !== '';

export function summarize(
  tools: readonly ToolCall[],
  unmatched: readonly ToolCall[] | undefined,
  active: boolean,
): GroupSummary {
  const listed = [...(unmatched ?? tools)];
  const done = listed.filter(isDone).length;
  return {
    listed,
    cards: tools.length - listed.length,
    done,
    failed: listed.some(hasError),
    running: active && done < listed.length,
    current: listed.find((call) => call.type === 'tool_use')?.name ?? null,
  };
}

const plural = (n: number, word: string) => `${n} ${word}${n === 1 ? '' : 's'}`;

// "3 tools", then "· 2 cards shown" when some calls are cards.
export function countText(summary: GroupSummary): string {
  const tools = plural(summary.listed.length, 'tool');
  return summary.cards > 0 ? `${tools} · ${plural(summary.cards, 'card')} shown` : tools;
}

export function listLabel(summary: GroupSummary): string {
  const n = summary.listed.length;
  const noun = n === 1 ? 'tool' : 'tools';
  return summary.done === n ? `${n} ${noun} completed` : `${summary.done}/${n} ${noun} done`;
}

// key=value for each argument, text as it is and anything else as JSON, cut to 80 characters.
export function argSummary(args: unknown): string {
  if (typeof args !== 'object' || args === null || Array.isArray(args)) return '';
  return Object.entries(args)
    .map(([key, value]) => `${key}=${typeof value === 'string' ? value : JSON.stringify(value)}`)
    .join(' ')
    .slice(0, 80);
}

export function pretty(value: unknown): string {
  try {
    return JSON.stringify(value, null, 2) ?? String(value);
  } catch {
    return String(value);
  }
}
