import { messageText, messageToolCalls, type ChatMessage } from '../records';
import { mergeToolCalls } from './calls';
import { randomId } from './ids';
import { extractPendingApprovals } from './pending';
import type { ChatEntry } from './types';

function writtenAt(message: ChatMessage): string | null {
  const at = (message as { created_at?: unknown }).created_at;
  return typeof at === 'string' && at ? at : null;
}

function entryOf(message: ChatMessage, id: string): ChatEntry {
  const tools = mergeToolCalls(messageToolCalls(message));
  return {
    id,
    role: message.role,
    text: messageText(message),
    tools,
    pendingApprovals: extractPendingApprovals(tools),
    at: writtenAt(message),
  };
}

// The view keys messages by id, so a missing or repeated id gets a fresh one.
function idsOf(stored: readonly ChatMessage[]): string[] {
  const seen = new Set<string>();
  return stored.map((message) => {
    let id = message.id === undefined || message.id === null ? '' : String(message.id);
    if (!id || seen.has(id)) id = randomId();
    seen.add(id);
    return id;
  });
}

// Stored messages as the conversation shows them; approvals are found as they are read.
export function toChatEntries(stored: readonly ChatMessage[]): ChatEntry[] {
  const ids = idsOf(stored);
  return stored.map((message, index) => entryOf(message, ids[index]!));
}

// Reads one session's stored messages again and again (it is polled every few seconds) and
// hands back the very same entry for a message that has not changed, so a long conversation
// costs the page nothing where nothing moved.
export class EntryReader {
  private known = new Map<string, { key: string; entry: ChatEntry }>();

  read(stored: readonly ChatMessage[]): ChatEntry[] {
    const ids = idsOf(stored);
    const next = new Map<string, { key: string; entry: ChatEntry }>();
    const entries = stored.map((message, index) => {
      const id = ids[index]!;
      const key = `${message.role}\u0000${writtenAt(message) ?? ''}\u0000${JSON.stringify(message.content ?? null)}`;
      const before = this.known.get(id);
      const entry = before && before.key === key ? before.entry : entryOf(message, id);
      next.set(id, { key, entry });
      return entry;
    });
    this.known = next;
    return entries;
  }
}
