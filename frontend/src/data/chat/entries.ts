import { messageText, messageToolCalls, type ChatMessage } from '../records';
import { mergeToolCalls } from './calls';
import { randomId } from './ids';
import { extractPendingApprovals } from './pending';
import type { ChatEntry } from './types';

// Stored messages as the conversation shows them; approvals are found as they are read.
export function toChatEntries(stored: readonly ChatMessage[]): ChatEntry[] {
  // The view keys messages by id, so a missing or repeated id gets a fresh one.
  const seen = new Set<string>();
  return stored.map((message) => {
    const tools = mergeToolCalls(messageToolCalls(message));
    let id = message.id === undefined || message.id === null ? '' : String(message.id);
    if (!id || seen.has(id)) id = randomId();
    seen.add(id);
    return {
      id,
      role: message.role,
      text: messageText(message),
      tools,
      pendingApprovals: extractPendingApprovals(tools),
    };
  });
}
