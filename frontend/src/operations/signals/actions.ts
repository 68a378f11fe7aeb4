import { ackSignal, muteSignal, resolveSignal, type Change } from '../../data/api';
import { notifyRefusal, notifySuccess } from '../../ui/toast/toast';
import type { Signal } from '../../data/records';

// The three things an operator can do with a signal, wherever it is shown (the signals view, an
// entity's detail): the same requests and the same messages.
export type SignalAction = 'ack' | 'mute' | 'resolve';

export const MUTE_FOR_MS = 3_600_000;

interface ActionSpec {
  label: string;
  success: string;
  failure: string;
  send: (signalId: string, now: number) => Promise<Change<Signal>>;
}

export const SIGNAL_ACTIONS: Record<SignalAction, ActionSpec> = {
  ack: {
    label: 'Ack',
    success: 'Signal acknowledged',
    failure: 'Acknowledge failed',
    send: (id) => ackSignal(id),
  },
  mute: {
    label: 'Mute 1h',
    success: 'Signal muted for 1h',
    failure: 'Mute failed',
    send: (id, now) => muteSignal(id, muteDeadline(now)),
  },
  resolve: {
    label: 'Resolve',
    success: 'Signal resolved',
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

// Sends the action and reports its outcome through the toaster; the updated signal when the server
// took it, null otherwise. A request that gets no reply at all is reported like a refusal.
export async function performSignalAction(
  action: SignalAction,
  signalId: string,
  now: number = Date.now(),
): Promise<Signal | null> {
  const spec = SIGNAL_ACTIONS[action];
  let outcome: Change<Signal> | null = null;
  try {
    outcome = await spec.send(signalId, now);
  } catch {
    outcome = null;
  }
  if (outcome?.ok) {
    notifySuccess(spec.success);
    return outcome.value;
  }
  notifyRefusal(spec.failure, outcome?.refusal);
  return null;
}

// As performSignalAction, for callers that reload instead of using the returned signal.
export async function runSignalAction(
  action: SignalAction,
  signalId: string,
  now: number = Date.now(),
): Promise<boolean> {
  return (await performSignalAction(action, signalId, now)) !== null;
}
