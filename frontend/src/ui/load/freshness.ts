import type { Link } from '../../data/live';
import { describeFailure, type Cut, type Failure } from '../../data/outcome';
import type { ResourceState } from '../../data/resource';

// How a view shows what it knows of one thing. Loading and failed hold no data yet; ready holds
// data, which may be old (`stale` says why) or cut by the server's page (`cut`).
export type Presentation<T> =
  | { phase: 'loading' }
  | { phase: 'failed'; failure: Failure }
  | { phase: 'ready'; value: T; stale: string | null; cut: Cut | null };

// The time of day the data is from, in the operator's locale (24-hour where the locale says so).
export function clockTime(at: number): string {
  return new Date(at).toLocaleTimeString(undefined, { hour: '2-digit', minute: '2-digit' });
}

// Why what is shown may be old: the latest refresh failed, or the link is not live (nothing new
// can arrive). Null when it is as fresh as the page can know.
export function staleReason(failure: Failure | null, link: Link): string | null {
  if (failure) return `couldn't refresh: ${describeFailure(failure)}`;
  switch (link.state) {
    case 'live':
    case 'connecting':
      return null;
    case 'reconnecting':
      return 'reconnecting to the server';
    case 'offline':
      return 'offline';
    case 'expired':
      return 'your session has expired';
  }
}

export function present<T>(state: ResourceState<T>, link: Link): Presentation<T> {
  if (!state.data) return state.failure ? { phase: 'failed', failure: state.failure } : { phase: 'loading' };
  const reason = staleReason(state.failure, link);
  return {
    phase: 'ready',
    value: state.data.value,
    stale: reason ? `As of ${clockTime(state.data.at)} — ${reason}` : null,
    cut: state.data.cut,
  };
}

const count = new Intl.NumberFormat();

// What a cut list says of itself: "newest 200 of 5,009" where the total is known (from the
// summary), else "200 shown; the server may hold more".
export function cutNote(cut: Cut | null, total?: number | null): string | null {
  if (!cut) return null;
  if (total != null && total > cut.shown) return `newest ${count.format(cut.shown)} of ${count.format(total)}`;
  if (total != null) return null;
  return `${count.format(cut.shown)} shown; the server may hold more`;
}
