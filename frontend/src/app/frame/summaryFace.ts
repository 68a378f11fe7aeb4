import type { Link } from '../../data/live';
import { describeFailure } from '../../data/outcome';
import type { Summary } from '../../data/records';
import type { ResourceState } from '../../data/resource';
import { clockTime, present } from '../../ui/load';

// What the header and the navigation may say of the fleet's summary. A summary that could not be
// read is unknown, never a calm fleet of zeros; one kept from earlier says how old it is.
export type SummaryFace =
  // Nothing has come yet and nothing has failed.
  | { kind: 'waiting' }
  // Nothing could be read: why.
  | { kind: 'unread'; reason: string }
  // `old` is "As of 18:42 — couldn't refresh: …" while the counts may have moved since; `at` is
  // when they were read.
  | { kind: 'read'; summary: Summary; at: number; old: string | null };

export function summaryFace(state: ResourceState<Summary>, link: Link): SummaryFace {
  const shown = present(state, link);
  if (shown.phase === 'loading') return { kind: 'waiting' };
  if (shown.phase === 'failed') return { kind: 'unread', reason: describeFailure(shown.failure) };
  const at = state.data!.at;
  // A link that is down is said in words beside it; only a failed read needs its reason here.
  const old = shown.stale && (state.failure ? shown.stale : `As of ${clockTime(at)}`);
  return { kind: 'read', summary: shown.value, at, old };
}
