import type { ActivityItem, Approval, AuditEntry, Execution, SessionActivity, Signal } from '../records';
import { changeRecord, getList, getRecord, segment, withQuery, type Change } from './client';

export function fetchSignals(): Promise<Signal[]> {
  return getList(withQuery('/api/v1/signals', [['limit', 200]]), 'items');
}

export function fetchEntitySignals(entityId: string): Promise<Signal[]> {
  return getList(
    withQuery('/api/v1/signals', [
      ['entity_id', entityId],
      ['limit', 50],
    ]),
    'items',
  );
}

export function ackSignal(signalId: string): Promise<Change<Signal>> {
  return changeRecord(`/api/v1/signals/${segment(signalId)}/ack`, { method: 'POST' });
}

export function resolveSignal(signalId: string): Promise<Change<Signal>> {
  return changeRecord(`/api/v1/signals/${segment(signalId)}/resolve`, { method: 'POST', body: {} });
}

export function muteSignal(signalId: string, until: Date): Promise<Change<Signal>> {
  return changeRecord(`/api/v1/signals/${segment(signalId)}/mute`, {
    method: 'POST',
    body: { mute_until: until.toISOString() },
  });
}

export function fetchApprovals(): Promise<Approval[]> {
  return getList(withQuery('/api/v1/approvals', [['limit', 200]]), 'items');
}

export type Decision = 'approve' | 'deny';

// The id may name the approval or the execution waiting for it; the server accepts either.
export function decideApproval(id: string, decision: Decision): Promise<Change<Record<string, unknown>>> {
  return changeRecord(`/api/v1/approvals/${segment(id)}/decision`, { method: 'POST', body: { decision } });
}

export function fetchExecution(executionId: string): Promise<Execution | null> {
  return getRecord(`/api/v1/executions/${segment(executionId)}`);
}

export function fetchTargetExecutions(entityId: string): Promise<Execution[]> {
  return getList(
    withQuery('/api/v1/executions', [
      ['target', entityId],
      ['limit', 50],
    ]),
    'items',
  );
}

export function cancelExecution(executionId: string): Promise<Change<Record<string, unknown>>> {
  return changeRecord(`/api/v1/executions/${segment(executionId)}/cancel`, { method: 'POST' });
}

export function fetchRecentActivity(): Promise<Execution[]> {
  return getList(withQuery('/api/v1/activity/recent', [['limit', 50]]), 'items');
}

export function fetchSessionActivity(sessionId: string): Promise<SessionActivity | null> {
  return getRecord(`/api/v1/activity/session/${segment(sessionId)}`);
}

export function fetchAgentActivity(entityId: string): Promise<ActivityItem[]> {
  return getList(
    withQuery('/api/v1/agent-activity', [
      ['entity_id', entityId],
      ['limit', 50],
    ]),
    'items',
  );
}

export function fetchAudit(entityId: string): Promise<AuditEntry[]> {
  return getList(
    withQuery('/api/v1/audit', [
      ['entity_id', entityId],
      ['limit', 50],
    ]),
    'items',
  );
}
