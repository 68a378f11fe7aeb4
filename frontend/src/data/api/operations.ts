import type { ActivityItem, Approval, AuditEntry, Execution, SessionActivity, Signal } from '../records';
import type { Outcome } from '../outcome';
import { changeRecord, listOperation, recordOperation, segment, withQuery } from './client';

// The server's page for the signal and approval lists.
export const SIGNAL_PAGE = 200;
export const APPROVAL_PAGE = 200;

export const fetchSignals = listOperation<Signal>(() => ({
  path: withQuery('/api/v1/signals', [['limit', SIGNAL_PAGE]]),
  key: 'items',
  limit: SIGNAL_PAGE,
}));

export const fetchEntitySignals = listOperation<Signal, [string]>((entityId) => ({
  path: withQuery('/api/v1/signals', [
    ['entity_id', entityId],
    ['limit', 50],
  ]),
  key: 'items',
  limit: 50,
}));

export function ackSignal(signalId: string): Promise<Outcome<Signal>> {
  return changeRecord(`/api/v1/signals/${segment(signalId)}/ack`, { method: 'POST' });
}

export function resolveSignal(signalId: string): Promise<Outcome<Signal>> {
  return changeRecord(`/api/v1/signals/${segment(signalId)}/resolve`, { method: 'POST', body: {} });
}

export function muteSignal(signalId: string, until: Date): Promise<Outcome<Signal>> {
  return changeRecord(`/api/v1/signals/${segment(signalId)}/mute`, {
    method: 'POST',
    body: { mute_until: until.toISOString() },
  });
}

export const fetchApprovals = listOperation<Approval>(() => ({
  path: withQuery('/api/v1/approvals', [['limit', APPROVAL_PAGE]]),
  key: 'items',
  limit: APPROVAL_PAGE,
}));

export type Decision = 'approve' | 'deny';

// The id may name the approval or the execution waiting for it; the server accepts either.
export function decideApproval(id: string, decision: Decision): Promise<Outcome<Record<string, unknown>>> {
  return changeRecord(`/api/v1/approvals/${segment(id)}/decision`, { method: 'POST', body: { decision } });
}

export const fetchExecution = recordOperation<Execution, [string]>(
  (executionId) => `/api/v1/executions/${segment(executionId)}`,
);

export const fetchTargetExecutions = listOperation<Execution, [string]>((entityId) => ({
  path: withQuery('/api/v1/executions', [
    ['target', entityId],
    ['limit', 50],
  ]),
  key: 'items',
  limit: 50,
}));

export function cancelExecution(executionId: string): Promise<Outcome<Record<string, unknown>>> {
  return changeRecord(`/api/v1/executions/${segment(executionId)}/cancel`, { method: 'POST' });
}

export const fetchRecentActivity = listOperation<Execution>(() => ({
  path: withQuery('/api/v1/activity/recent', [['limit', 50]]),
  key: 'items',
  limit: 50,
}));

export const fetchSessionActivity = recordOperation<SessionActivity, [string]>(
  (sessionId) => `/api/v1/activity/session/${segment(sessionId)}`,
);

export const fetchAgentActivity = listOperation<ActivityItem, [string]>((entityId) => ({
  path: withQuery('/api/v1/agent-activity', [
    ['entity_id', entityId],
    ['limit', 50],
  ]),
  key: 'items',
  limit: 50,
}));

export const fetchAudit = listOperation<AuditEntry, [string]>((entityId) => ({
  path: withQuery('/api/v1/audit', [
    ['entity_id', entityId],
    ['limit', 50],
  ]),
  key: 'items',
  limit: 50,
}));
