import BellOff from '@lucide/svelte/icons/bell-off';
import CircleCheck from '@lucide/svelte/icons/circle-check';
import Eye from '@lucide/svelte/icons/eye';
import ShieldCheck from '@lucide/svelte/icons/shield-check';
import ShieldX from '@lucide/svelte/icons/shield-x';
import { ackSignal, decideApproval, muteSignal, resolveSignal, type Decision } from '../../data/api';
import type { Outcome } from '../../data/outcome';
import type { Approval, Signal } from '../../data/records';
import { routeHash } from '../../data/routes';
import { settle } from '../../ui/toast/toast';
import type { ActionEntry, ApprovalEntry, SignalEntry } from './entries';
import { prepare } from './match';
import { adoptDecision, adoptSignal } from './workIndex';

// Signals and approvals in the palette: found by what they are about, opened highlighted in their
// view, and acted on when the query starts with a verb ("ack backup", "approve nginx").

// "backup_stale on service:backup-agent"
export function signalName(signal: Pick<Signal, 'kind' | 'target'>): string {
  return signal.target ? `${signal.kind} on ${signal.target}` : signal.kind;
}

export function approvalName(approval: Pick<Approval, 'action' | 'subject'>): string {
  return approval.subject ? `${approval.action} on ${approval.subject}` : approval.action;
}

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

// What each signal state allows, as the signals view offers it.
const SIGNAL_VERBS: Record<string, readonly Verb[]> = {
  raised: ['ack', 'mute', 'resolve'],
  acknowledged: ['mute', 'resolve'],
  acting: ['mute', 'resolve'],
  muted: ['mute', 'resolve'],
};

export const MUTE_FOR_MS = 3_600_000;

export interface ActContext {
  // Why nothing can be sent now (the link is down, the session expired); null while live.
  blocked: string | null;
  go: (hash: string) => void;
  now?: () => number;
}

interface SignalVerb {
  label: (name: string) => string;
  done: string;
  failure: string;
  icon: ActionEntry['icon'];
  send: (id: string, now: number) => Promise<Outcome<Signal>>;
}

// The same requests, and the same words in the toasts, as the signals view.
const SIGNAL_ACTS: Record<'ack' | 'mute' | 'resolve', SignalVerb> = {
  ack: {
    label: (name) => `Acknowledge ${name}`,
    done: 'acknowledged',
    failure: 'Acknowledge failed',
    icon: Eye,
    send: (id) => ackSignal(id),
  },
  mute: {
    label: (name) => `Mute ${name} for 1h`,
    done: 'muted for 1h',
    failure: 'Mute failed',
    icon: BellOff,
    send: (id, now) => muteSignal(id, new Date(now + MUTE_FOR_MS)),
  },
  resolve: {
    label: (name) => `Resolve ${name}`,
    done: 'resolved',
    failure: 'Resolve failed',
    icon: CircleCheck,
    send: (id) => resolveSignal(id),
  },
};

// Records with a change on its way are not offered again until it has settled.
const inFlight = new Set<string>();

async function sendOnce<T>(key: string, send: () => Promise<Outcome<T>>): Promise<void> {
  inFlight.add(key);
  try {
    await send();
  } finally {
    inFlight.delete(key);
  }
}

function signalAct(verb: 'ack' | 'mute' | 'resolve', signal: Signal, context: ActContext): ActionEntry {
  const spec = SIGNAL_ACTS[verb];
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
        const outcome = await settle(() => spec.send(signal.id, (context.now ?? Date.now)()), {
          success: `Signal ${name} ${spec.done}`,
          failure: `${spec.failure}: ${name}`,
        });
        if (outcome.ok) adoptSignal(outcome.value);
        return outcome;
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
      (signal) => SIGNAL_VERBS[text(signal.state)]?.includes(verb) && !inFlight.has(`signal:${signal.id}`),
    )
    .map((signal) => signalAct(verb, signal, context));
}
