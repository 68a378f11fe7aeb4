// The chat store: one per page, shared by every view that talks to Velis.
export {
  currentSession,
  deleteSession,
  error,
  messages,
  newChat,
  openSession,
  refreshSessions,
  sendMessage,
  sessions,
  stopStreaming,
  streaming,
} from './store';
export { extractPendingApprovals } from './pending';
export { mergeToolCalls } from './calls';
export { toChatEntries } from './entries';
export type { ChatEntry, PendingApproval, ToolCall } from './types';
