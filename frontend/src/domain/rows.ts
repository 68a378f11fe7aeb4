import { SvelteMap } from 'svelte/reactivity';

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
}

const inFlight = Number.POSITIVE_INFINITY;

export function createRowActions(): RowActions {
  // Row id → the number of loads started when its change succeeded (in flight: infinity).
  const rows = new SvelteMap<string, number>();
  let loads = 0;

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
    loadStarted: () => ++loads,
    loadApplied(load) {
      for (const [id, changedAt] of rows) if (changedAt < load) rows.delete(id);
    },
    loadFailed() {
      for (const [id, changedAt] of rows) if (changedAt !== inFlight) rows.delete(id);
    },
  };
}
