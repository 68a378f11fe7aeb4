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

// One displayed message.
export interface ChatEntry {
  // The server's message id, or a fresh one for entries made in the page.
  id: string;
  role: 'user' | 'assistant' | string;
  // Markdown for the assistant; grows while the reply streams.
  text: string;
  tools: ToolCall[];
  pendingApprovals: PendingApproval[];
}
