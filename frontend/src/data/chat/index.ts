// The chat store: one per page, shared by every view that talks to Velis.
export {
  conversation,
  currentSession,
  deleteSession,
  error,
  messages,
  newChat,
  openSession,
  refreshSessions,
  reloadConversation,
  retryMessage,
  sendMessage,
  sessions,
  sessionsState,
  stopStreaming,
  streaming,
} from './store';
export { extractPendingApprovals } from './pending';
export { mergeToolCalls } from './calls';
export type { ChatEntry, PendingApproval, ToolCall } from './types';
