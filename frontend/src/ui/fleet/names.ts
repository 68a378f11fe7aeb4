import type { Approval, Signal } from '../../data/records';

// How the operator knows a signal and an approval, in every toast, label and list that names one.
export function signalName(signal: Pick<Signal, 'kind' | 'target'>): string {
  return signal.target ? `${signal.kind} on ${signal.target}` : signal.kind;
}

export function approvalName(approval: Pick<Approval, 'action' | 'subject'>): string {
  return approval.subject ? `${approval.action} on ${approval.subject}` : approval.action;
}
