import { ackSignal, muteSignal, resolveSignal, type Outcome } from '../../data/api';
import type { Signal } from '../../data/records';
import { settle } from '../toast/toast';
import { signalName } from './names';

export { signalName };

// The three things an operator can do with a signal, wherever it is offered (the signals view, an
// entity's detail, the palette): the same requests and the same messages.
export type SignalAction = 'ack' | 'mute' | 'resolve';

export const MUTE_FOR_MS = 3_600_000;

interface ActionSpec {
  label: string;
  // What is done, after the signal's name: "Signal backup_stale on host:db-01 acknowledged".
  done: string;
  failure: string;
  send: (signalId: string, now: number) => Promise<Outcome<Signal>>;
}

export const SIGNAL_ACTIONS: Record<SignalAction, ActionSpec> = {
  ack: {
    label: 'Ack',
    done: 'acknowledged',
    failure: 'Acknowledge failed',
    send: (id) => ackSignal(id),
  },
  mute: {
    label: 'Mute 1h',
    done: 'muted for 1h',
    failure: 'Mute failed',
    send: (id, now) => muteSignal(id, muteDeadline(now)),
  },
  resolve: {
    label: 'Resolve',
    done: 'resolved',
    failure: 'Resolve failed',
    send: (id) => resolveSignal(id),
  },
};

// One hour from the click, by the page's clock.
export function muteDeadline(now: number): Date {
  return new Date(now + MUTE_FOR_MS);
}

// The buttons a signal offers, in their order: only a raised signal can be acknowledged; a
// resolved or failed one offers nothing.
export function actionsFor(state: string | null | undefined): SignalAction[] {
  switch (state) {
    case 'raised':
      return ['ack', 'mute', 'resolve'];
    case 'acknowledged':
    case 'acting':
    case 'muted':
      return ['mute', 'resolve'];
    default:
      return [];
  }
}

// Sends the action and reports its outcome through the toaster, naming the signal; the updated
// signal when the server took it, null otherwise.
export async function performSignalAction(
  action: SignalAction,
  signal: Pick<Signal, 'id' | 'kind' | 'target'>,
  now: number = Date.now(),
): Promise<Signal | null> {
  const spec = SIGNAL_ACTIONS[action];
  const name = signalName(signal);
  const outcome = await settle(() => spec.send(signal.id, now), {
    success: `Signal ${name} ${spec.done}`,
    failure: `${spec.failure}: ${name}`,
  });
  return outcome.ok ? outcome.value : null;
}

// As performSignalAction, for callers that reload instead of using the returned signal.
export async function runSignalAction(
  action: SignalAction,
  signal: Pick<Signal, 'id' | 'kind' | 'target'>,
  now: number = Date.now(),
): Promise<boolean> {
  return (await performSignalAction(action, signal, now)) !== null;
}

// A signal's button as assistive technology names it, with the signal it acts on.
export function actionName(action: SignalAction, name: string): string {
  if (action === 'ack') return `Acknowledge ${name}`;
  if (action === 'mute') return `Mute ${name} for 1h`;
  return `Resolve ${name}`;
}
