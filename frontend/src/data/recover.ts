import { onMount } from 'svelte';
import type { Readable } from 'svelte/store';

// A view whose load failed tries again by itself, soon and then every few seconds, so that it
// shows current data within a few seconds of the server answering again, with no reload and no
// click. Only loads are retried: an operator's change never is.
const RECOVERY_DELAYS = [1_000, 2_000, 3_000] as const;

export interface LoadStatus {
  failure: unknown;
  loading: boolean;
}

export function recoverWhileFailing(
  status: Readable<LoadStatus>,
  retry: () => void,
  delays: readonly number[] = RECOVERY_DELAYS,
): () => void {
  let attempt = 0;
  let timer: ReturnType<typeof setTimeout> | null = null;
  const stopWatching = status.subscribe(({ failure, loading }) => {
    if (!failure) {
      attempt = 0;
      if (timer !== null) clearTimeout(timer);
      timer = null;
      return;
    }
    if (loading || timer !== null) return;
    const delay = delays[Math.min(attempt, delays.length - 1)]!;
    attempt += 1;
    timer = setTimeout(() => {
      timer = null;
      retry();
    }, delay);
  });
  return () => {
    stopWatching();
    if (timer !== null) clearTimeout(timer);
  };
}

// For a component: retries while it is mounted. Call it while the component initialises.
export function useRecovery(status: Readable<LoadStatus>, retry: () => void): void {
  onMount(() => recoverWhileFailing(status, retry));
}
