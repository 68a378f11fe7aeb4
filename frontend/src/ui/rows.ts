import { SvelteMap } from 'svelte/reactivity';
import type { PollerOptions } from '../data/poller';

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
