// The tool call a card draws, as the chat store keeps it. Until the chat store is on this branch
// the shape is spelled out here.
export interface ToolCall {
  id: string;
  type: 'tool_use' | 'tool_result' | string;
  name: string;
  args?: Record<string, unknown>;
  result?: unknown;
  error?: string;
}
