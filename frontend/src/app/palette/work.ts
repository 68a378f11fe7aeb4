import BellOff from '@lucide/svelte/icons/bell-off';
import CircleCheck from '@lucide/svelte/icons/circle-check';
import Eye from '@lucide/svelte/icons/eye';
import ShieldCheck from '@lucide/svelte/icons/shield-check';
import ShieldX from '@lucide/svelte/icons/shield-x';
import { decideApproval, type Decision } from '../../data/api';
import type { Approval, Signal } from '../../data/records';
import { routeHash } from '../../data/routes';
import { approvalName, signalName } from '../../ui/fleet/names';
import { actionsFor, performSignalAction, type SignalAction } from '../../ui/fleet/signalActions';
import { settle } from '../../ui/toast/toast';
import type { ActionEntry, ApprovalEntry, SignalEntry } from './entries';
import { prepare } from './match';
import { adoptDecision, adoptSignal } from './workIndex';

// Signals and approvals in the palette: found by what they are about, opened highlighted in their
// view, and acted on when the query starts with a verb ("ack backup", "approve nginx").

const text = (value: unknown): string => (typeof value === 'string' ? value : '');
const fields = (...texts: string[]) => texts.filter(Boolean).map(prepare);

export function signalEntries(signals: readonly Signal[]): SignalEntry[] {
  return signals.map((signal) => ({
    kind: 'signal',
    key: `signal:${signal.id}`,
    fields: fields(text(signal.kind), text(signal.target)),
    id: signal.id,
    label: signalName(signal),
    severity: text(signal.severity),
    state: text(signal.state),
  }));
}

export function approvalEntries(approvals: readonly Approval[]): ApprovalEntry[] {
  return approvals.map((approval) => ({
    kind: 'approval',
    key: `approval:${approval.id}`,
    fields: fields(text(approval.action), text(approval.subject)),
    id: approval.id,
    label: approvalName(approval),
    risk: text(approval.risk_class),
    status: text(approval.status),
  }));
}

// The tab of the signals view a signal is listed under.
function signalTab(state: string): string | null {
  if (state === 'muted') return 'muted';
  if (state === 'resolved') return 'resolved';
  return null;
}

// Where a signal and an approval show highlighted: their view, with the record's id.
export function signalLink(signal: Pick<SignalEntry, 'id' | 'state'>): string {
  const query = new URLSearchParams();
  const tab = signalTab(signal.state);
  if (tab) query.set('tab', tab);
  query.set('id', signal.id);
  return `${routeHash('signals')}?${query}`;
}

export function approvalLink(approval: Pick<ApprovalEntry, 'id'>): string {
  return `${routeHash('ops')}?${new URLSearchParams({ id: approval.id })}`;
}

export type Verb = 'ack' | 'mute' | 'resolve' | 'approve' | 'deny';

const VERBS: ReadonlyArray<[Verb, string]> = [
  ['ack', 'acknowledge'],
  ['mute', 'mute'],
  ['resolve', 'resolve'],
  ['approve', 'approve'],
  ['deny', 'deny'],
];

// A query that starts with at least three letters of a verb ("ack", "appro") acts; the rest of it
// finds what to act on.
export function readVerb(query: string): { verb: Verb; rest: string } | null {
  const [first = '', ...rest] = query.trim().toLowerCase().split(/\s+/);
  if (first.length < 3) return null;
  const found = VERBS.find(([verb, word]) => word.startsWith(first) || first === verb);
  return found ? { verb: found[0], rest: rest.join(' ') } : null;
}

export interface ActContext {
  // Why nothing can be sent now (the link is down, the session expired); null while live.
  blocked: string | null;
  go: (hash: string) => void;
  now?: () => number;
}

// The palette's words and icons for the signal actions; their requests and toasts are the views'.
const SIGNAL_WORDS: Record<SignalAction, { label: (name: string) => string; icon: ActionEntry['icon'] }> = {
  ack: { label: (name) => `Acknowledge ${name}`, icon: Eye },
  mute: { label: (name) => `Mute ${name} for 1h`, icon: BellOff },
  resolve: { label: (name) => `Resolve ${name}`, icon: CircleCheck },
};

// Records with a change on its way are not offered again until it has settled.
const inFlight = new Set<string>();

async function sendOnce(key: string, send: () => Promise<unknown>): Promise<void> {
  inFlight.add(key);
  try {
    await send();
  } finally {
    inFlight.delete(key);
  }
}

function signalAct(verb: SignalAction, signal: Signal, context: ActContext): ActionEntry {
  const spec = SIGNAL_WORDS[verb];
  const name = signalName(signal);
  return {
    kind: 'action',
    key: `act:${verb}:signal:${signal.id}`,
    fields: fields(text(signal.kind), text(signal.target)),
    id: `${verb}-${signal.id}`,
    label: spec.label(name),
    detail: `${text(signal.severity)} · ${text(signal.state)}`,
    icon: spec.icon,
    lasting: false,
    ...(context.blocked ? { disabled: context.blocked } : {}),
    run: () =>
      void sendOnce(`signal:${signal.id}`, async () => {
        const updated = await performSignalAction(verb, signal, (context.now ?? Date.now)());
        if (updated) adoptSignal(updated);
      }),
  };
}

function approvalAct(decision: Decision, approval: Approval, context: ActContext): ActionEntry {
  const name = approvalName(approval);
  // A destructive approval is confirmed where the ledger asks for it, never with one key here.
  const confirmElsewhere = decision === 'approve' && approval.risk_class === 'destructive';
  return {
    kind: 'action',
    key: `act:${decision}:approval:${approval.id}`,
    fields: fields(text(approval.action), text(approval.subject)),
    id: `${decision}-${approval.id}`,
    label: `${decision === 'approve' ? 'Approve' : 'Deny'} ${name}`,
    detail: confirmElsewhere ? 'destructive: confirm it in Operations' : text(approval.risk_class),
    icon: decision === 'approve' ? ShieldCheck : ShieldX,
    lasting: false,
    ...(context.blocked && !confirmElsewhere ? { disabled: context.blocked } : {}),
    run: confirmElsewhere
      ? () => context.go(approvalLink(approval))
      : () =>
          void sendOnce(`approval:${approval.id}`, async () => {
            const outcome = await settle(() => decideApproval(approval.id, decision), {
              success: `Approval ${decision === 'approve' ? 'approved' : 'denied'}: ${name}`,
              failure: `Decision failed: ${name}`,
            });
            if (outcome.ok) adoptDecision(approval.id, decision === 'approve' ? 'approved' : 'denied');
            return outcome;
          }),
  };
}

// The verb's actions over every record that allows it, in the lists' order.
export function actEntries(
  verb: Verb,
  signals: readonly Signal[],
  approvals: readonly Approval[],
  context: ActContext,
): ActionEntry[] {
  if (verb === 'approve' || verb === 'deny')
    return approvals
      .filter((approval) => approval.status === 'pending' && !inFlight.has(`approval:${approval.id}`))
      .map((approval) => approvalAct(verb, approval, context));
  return signals
    .filter(
      (signal) =>
        (actionsFor(signal.state) as readonly Verb[]).includes(verb) && !inFlight.has(`signal:${signal.id}`),
    )
    .map((signal) => signalAct(verb, signal, context));
}
