import type { ChatEntry } from './types';

// A message sent from this page and its reply, as the page saw them. The server keeps the
// conversation, but a reply the operator stopped, one cut off by a failure, and one still
// streaming are the page's own until the server's record can stand for them.
export interface Exchange {
  user: ChatEntry;
  reply: ChatEntry;
  // How many stored messages the session had when it was sent: it belongs after them.
  after: number;
  status: 'streaming' | 'done' | 'stopped' | 'failed';
}

const sameText = (a: string, b: string) => a.trim() === b.trim();

// Where the server's record of `exchange` starts at or after `from`: its user message.
function recordOf(stored: readonly ChatEntry[], from: number, exchange: Exchange): number {
  for (let at = from; at < stored.length; at++)
    if (stored[at]!.role === 'user' && sameText(stored[at]!.text, exchange.user.text)) return at;
  return -1;
}

function localEntries(exchange: Exchange): ChatEntry[] {
  const reply = exchange.reply;
  // A send that failed before anything came back has no reply to show, only the failed message.
  const empty = reply.text === '' && reply.tools.length === 0;
  return exchange.status === 'failed' && empty ? [exchange.user] : [exchange.user, reply];
}

// The conversation as shown: the stored messages (null while none have been read) with the
// page's exchanges in their places. A finished exchange gives way to the server's record once
// that holds its reply, and is returned as settled; a stopped or failed one, and one still
// streaming, stays as the page saw it whatever the server stored for it.
export function mergeConversation(
  stored: readonly ChatEntry[] | null,
  exchanges: readonly Exchange[],
): { entries: ChatEntry[]; settled: Exchange[] } {
  const settled: Exchange[] = [];
  if (!stored) return { entries: exchanges.flatMap(localEntries), settled };
  const entries: ChatEntry[] = [];
  let pos = 0;
  for (const exchange of exchanges) {
    const from = Math.max(pos, Math.min(exchange.after, stored.length));
    const found = recordOf(stored, from, exchange);
    if (found < 0) {
      while (pos < from) entries.push(stored[pos++]!);
      entries.push(...localEntries(exchange));
      continue;
    }
    while (pos < found) entries.push(stored[pos++]!);
    // The server's record is the message and the reply after it; later messages (a summary written
    // once the task ran) are its own.
    const end = found + 1 < stored.length && stored[found + 1]!.role !== 'user' ? found + 2 : found + 1;
    if (exchange.status === 'done' && end > found + 1) {
      settled.push(exchange);
      while (pos < end) entries.push(stored[pos++]!);
    } else {
      entries.push(...localEntries(exchange));
      pos = end;
    }
  }
  while (pos < stored.length) entries.push(stored[pos++]!);
  return { entries, settled };
}
