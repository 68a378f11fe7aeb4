// The page's own records for a conversation: what the chat view draws and the approval cards
// start from. Stored messages and the stream both end up in these shapes.

// One tool call inside an assistant message.
export interface ToolCall {
  // Pairs a use with its result.
  id: string;
  // "tool_use" while the tool runs, "tool_result" once its result is known.
  type: 'tool_use' | 'tool_result' | string;
  name: string;
  args?: Record<string, unknown>;
  // Only for "tool_result".
  result?: unknown;
  // The error text of a failed call; only for "tool_result".
  error?: string;
}

// An execution the agent started that waits for the operator.
export interface PendingApproval {
  executionId: string;
  action: string;
  target: string;
  destructive: boolean;
  command?: string;
  purpose?: string;
}

// How a message made in this page stands: its reply still coming, stopped by the operator, or
// not sent (or cut off) by a failure.
export type EntryState = 'streaming' | 'stopped' | 'failed';

// One displayed message.
export interface ChatEntry {
  // The server's message id, or a fresh one for entries made in the page.
  id: string;
  role: 'user' | 'assistant' | string;
  // Markdown for the assistant; grows while the reply streams.
  text: string;
  tools: ToolCall[];
  pendingApprovals: PendingApproval[];
  // When it was written (ISO 8601), where known.
  at?: string | null;
  // Only on entries made in this page.
  state?: EntryState;
  // Why it failed, in the operator's words.
  failure?: string;
}
