import { isEmpty, scoreFields, type Prepared, type Query } from './match';

// What the palette can offer: every entry has a key of its own ("view:signals", "entity:host:web-01")
// under which a choice is remembered, and the prepared texts it is found by.
export interface Candidate {
  readonly key: string;
  readonly fields: readonly Prepared[];
}

export type GroupId =
  'recent' | 'open' | 'act' | 'views' | 'actions' | 'entities' | 'sessions' | 'signals' | 'approvals';

export interface ResultGroup<T extends Candidate> {
  id: GroupId;
  items: T[];
  // How many matched, of which `items` are the best.
  total: number;
}

export interface Source<T extends Candidate> {
  id: Exclude<GroupId, 'recent' | 'open'>;
  candidates: readonly T[];
  // At most this many are shown once something is typed.
  limit: number;
  // Shown, in their order, while nothing is typed.
  idle?: boolean;
}

// Recent choices count for more: the newest by half its match's worth, older ones less. A recent
// match comes first among ones about as good, while a scattered one still gives way to a close one.
const RECENT_WEIGHT = 0.5;
// While nothing is typed, the recent choices lead in a group of their own.
export const RECENT_SHOWN = 5;

export function recencyBoost(position: number, count: number): number {
  if (position < 0 || count === 0) return 1;
  return 1 + RECENT_WEIGHT * (1 - position / Math.max(count, 1));
}

interface Scored<T> {
  item: T;
  score: number;
  order: number;
}

function outranks<T>(a: Scored<T>, b: Scored<T>): boolean {
  return a.score > b.score || (a.score === b.score && a.order < b.order);
}

// The best `limit` of a source, best first, and how many matched: only the few shown are kept in
// order, so a short query that matches the whole fleet costs no sort of it.
function best<T extends Candidate>(
  query: Query,
  source: Source<T>,
  position: ReadonlyMap<string, number>,
  recentCount: number,
): { top: Scored<T>[]; total: number } {
  const top: Scored<T>[] = [];
  let total = 0;
  const { candidates, limit } = source;
  for (let order = 0; order < candidates.length; order++) {
    const item = candidates[order]!;
    let score = scoreFields(query, item.fields);
    if (score < 0) continue;
    total += 1;
    if (recentCount) score *= recencyBoost(position.get(item.key) ?? -1, recentCount);
    const scored = { item, score, order };
    if (top.length === limit && !outranks(scored, top[limit - 1]!)) continue;
    let at = top.length === limit ? limit - 1 : top.length;
    while (at > 0 && outranks(scored, top[at - 1]!)) {
      top[at] = top[at - 1]!;
      at -= 1;
    }
    top[at] = scored;
  }
  return { top, total };
}

// The grouped results for a query. Groups are ordered by their best entry, so Enter on the first
// entry takes the best match whichever group it is in.
export function search<T extends Candidate>(
  query: Query,
  sources: ReadonlyArray<Source<T>>,
  recent: readonly string[],
): ResultGroup<T>[] {
  if (isEmpty(query)) return idleResults(sources, recent);
  const position = new Map(recent.map((key, index) => [key, index]));

  const ranked: Array<{ group: ResultGroup<T>; best: number }> = [];
  for (const source of sources) {
    const { top, total } = best(query, source, position, recent.length);
    if (total === 0) continue;
    ranked.push({
      group: { id: source.id, items: top.map((m) => m.item), total },
      best: top[0]!.score,
    });
  }
  ranked.sort((a, b) => b.best - a.best);
  return ranked.map((entry) => entry.group);
}

function idleResults<T extends Candidate>(
  sources: ReadonlyArray<Source<T>>,
  recent: readonly string[],
): ResultGroup<T>[] {
  const known = new Map<string, T>();
  for (const source of sources) for (const item of source.candidates) known.set(item.key, item);
  const recentItems = recent
    .map((key) => known.get(key))
    .filter((item): item is T => item !== undefined)
    .slice(0, RECENT_SHOWN);
  const shown = new Set(recentItems.map((item) => item.key));

  const groups: ResultGroup<T>[] = [];
  if (recentItems.length) groups.push({ id: 'recent', items: recentItems, total: recentItems.length });
  for (const source of sources) {
    if (!source.idle) continue;
    const rest = source.candidates.filter((item) => !shown.has(item.key));
    if (rest.length) groups.push({ id: source.id, items: rest, total: rest.length });
  }
  return groups;
}
