import type { Readable } from 'svelte/store';
import { fetchApprovals, fetchSignals } from '../../data/api';
import { getConnection } from '../../data/connection';
import type { Approval, Signal } from '../../data/records';
import { onPageReset, pageStore, readonly } from '../../data/state';

// The signals and approvals the palette finds and acts on: the server's newest page of each, asked
// for again at every opening (they change by the minute), with the last lists kept meanwhile. A
// change the palette made is written into its list at once, so the next opening offers what the
// record allows now.

export interface WorkList<T> {
  items: readonly T[];
  // The list filled the server's page: the server may hold more.
  cut: boolean;
  // Nothing could be read yet.
  failed: boolean;
}

export interface WorkIndexState {
  signals: WorkList<Signal>;
  approvals: WorkList<Approval>;
  server: string | null;
}

const empty = <T>(): WorkList<T> => ({ items: [], cut: false, failed: false });
const initial = (): WorkIndexState => ({ signals: empty(), approvals: empty(), server: null });

const state = pageStore<WorkIndexState>(initial);
let current = initial();
state.subscribe((value) => (current = value));

export const workIndex: Readable<WorkIndexState> = readonly(state);

// Each opening's reading; an older one that answers late is dropped.
let reading = 0;

export function refreshWork(): void {
  const own = ++reading;
  const server = getConnection().apiUrl;
  if (current.server !== server) state.set({ ...initial(), server });
  void Promise.all([fetchSignals.outcome(), fetchApprovals.outcome()]).then(([signals, approvals]) => {
    if (own !== reading || getConnection().apiUrl !== server) return;
    // A failed read keeps what was read before.
    const next = <T>(outcome: typeof signals | typeof approvals, held: WorkList<T>): WorkList<T> =>
      outcome.ok
        ? { items: outcome.value as unknown as T[], cut: !!outcome.cut, failed: false }
        : { ...held, failed: held.items.length === 0 };
    state.set({
      signals: next(signals, current.signals),
      approvals: next(approvals, current.approvals),
      server,
    });
  });
}

// The server's account of a signal after a change.
export function adoptSignal(signal: Signal): void {
  const items = current.signals.items.map((held) => (held.id === signal.id ? signal : held));
  state.set({ ...current, signals: { ...current.signals, items } });
}

// A decided approval is pending no more.
export function adoptDecision(id: string, status: string): void {
  const items = current.approvals.items.map((held) => (held.id === id ? { ...held, status } : held));
  state.set({ ...current, approvals: { ...current.approvals, items } });
}

onPageReset(() => {
  reading += 1;
});
