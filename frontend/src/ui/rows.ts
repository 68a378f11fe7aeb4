import { SvelteMap } from 'svelte/reactivity';
import { describeFailure, type Failure, type Outcome } from '../data/outcome';
import { notifyError, notifySuccess } from './toast/toast';
import type { PollerOptions } from '../data/poller';
import type { ResourceOptions } from '../data/resource';

// Which rows of a reloaded list are busy with an operator's action. A row is busy while its own
// request is in flight, and after a success until a reload that started after the change is on
// screen, so a decided approval or an acknowledged signal cannot be sent twice meanwhile. Rows are
// independent: acting on one leaves the others as they were.
export interface RowActions {
  busy(id: string): boolean;
  // Runs `action` for the row unless it is busy; resolves to what the action reported.
  run(id: string, action: () => Promise<boolean>): Promise<boolean>;
  // The list's load calls this as it starts and hands the number to `loadApplied` with its reply.
  loadStarted(): number;
  loadApplied(load: number): void;
  // A load that got no reply: nothing newer is coming from it, so changed rows are released.
  loadFailed(): void;
  // The poller's load, apply and error for the list these rows belong to, with the numbering above
  // done for it. A load that gets no reply keeps the list as it was.
  listLoads<T>(fetch: () => Promise<T>, show: (list: T) => void): ListLoads<T>;
  // The same numbering for a resource's loads: its load and outcome hook.
  resourceLoads<T>(load: () => Promise<Outcome<T>>): Required<Pick<ResourceOptions<T>, 'load' | 'onOutcome'>>;
}

export type ListLoads<T> = Required<
  Pick<PollerOptions<{ load: number; list: T }>, 'load' | 'apply' | 'onError'>
>;

const inFlight = Number.POSITIVE_INFINITY;

export function createRowActions(): RowActions {
  // Row id → the number of loads started when its change succeeded (in flight: infinity).
  const rows = new SvelteMap<string, number>();
  let loads = 0;

  const loadStarted = () => ++loads;
  function loadApplied(load: number): void {
    for (const [id, changedAt] of rows) if (changedAt < load) rows.delete(id);
  }
  function loadFailed(): void {
    for (const [id, changedAt] of rows) if (changedAt !== inFlight) rows.delete(id);
  }

  return {
    busy: (id) => rows.has(id),
    async run(id, action) {
      if (rows.has(id)) return false;
      rows.set(id, inFlight);
      let ok = false;
      try {
        ok = await action();
      } finally {
        if (ok) rows.set(id, loads);
        else rows.delete(id);
      }
      return ok;
    },
    loadStarted,
    loadApplied,
    loadFailed,
    resourceLoads<T>(load: () => Promise<Outcome<T>>) {
      const numbers = new WeakMap<Outcome<T>, number>();
      return {
        load: async () => {
          const number = loadStarted();
          const outcome = await load();
          numbers.set(outcome, number);
          return outcome;
        },
        onOutcome: (outcome: Outcome<T>) => {
          const number = numbers.get(outcome);
          if (outcome.ok && number !== undefined) loadApplied(number);
          else loadFailed();
        },
      };
    },
    listLoads: (fetch, show) => ({
      load: async () => ({ load: loadStarted(), list: await fetch() }),
      apply: ({ load, list }) => {
        show(list);
        loadApplied(load);
      },
      onError: loadFailed,
    }),
  };
}

export interface BulkOutcome {
  done: string[];
  // Rows whose change did not take, with why, in the order they were asked for.
  failed: Array<{ id: string; failure: Failure }>;
  // Rows that were busy already and were not sent again.
  skipped: string[];
}

// The most changes of one bulk action on their way at once: the API takes one request per row,
// and a hundred at once would crowd out the page's own loads.
export const BULK_IN_FLIGHT = 4;

// One request per row, as the API has it, each through the rows' bookkeeping so its buttons wait
// for it; nothing is toasted per row. The outcome says which went through.
export async function runBulk(
  rows: RowActions,
  ids: readonly string[],
  send: (id: string) => Promise<Outcome<unknown>>,
): Promise<BulkOutcome> {
  const result: BulkOutcome = { done: [], failed: [], skipped: [] };
  const failures = new Map<string, Failure>();
  const queue = ids.filter((id) => {
    if (!rows.busy(id)) return true;
    result.skipped.push(id);
    return false;
  });
  let next = 0;
  const worker = async () => {
    while (next < queue.length) {
      const id = queue[next++]!;
      const ok = await rows.run(id, async () => {
        const outcome = await send(id);
        if (!outcome.ok) failures.set(id, outcome.failure);
        return outcome.ok;
      });
      if (ok) result.done.push(id);
    }
  };
  await Promise.all(Array.from({ length: Math.min(BULK_IN_FLIGHT, queue.length) }, worker));
  for (const id of queue) {
    const failure = failures.get(id);
    if (failure) result.failed.push({ id, failure });
  }
  result.done.sort((a, b) => queue.indexOf(a) - queue.indexOf(b));
  return result;
}

// One toast for a bulk action: "3 acknowledged, 1 failed", with the first failure's reason.
export function reportBulk(outcome: BulkOutcome, done: string): void {
  const parts = [`${outcome.done.length} ${done}`];
  if (outcome.failed.length) parts.push(`${outcome.failed.length} failed`);
  if (outcome.skipped.length) parts.push(`${outcome.skipped.length} already under way`);
  const text = parts.join(', ');
  const first = outcome.failed[0];
  if (first) notifyError(text, describeFailure(first.failure));
  else notifySuccess(text);
}
