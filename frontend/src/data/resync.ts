import { type Readable } from 'svelte/store';
import { pageStore, readonly } from './state';

// Counts the moments after which nothing shown can be trusted: the live stream came back after a
// loss (events may have been missed), or the operator signed in again. Every shown view reloads
// once on each.
const count = pageStore(() => 0);

export const resyncs: Readable<number> = readonly(count);

export function resync(): void {
  count.update((n) => n + 1);
}

// Calls `reload` on every resync after the subscription starts; the returned function stops it.
export function onResync(reload: () => void): () => void {
  let first = true;
  return resyncs.subscribe(() => {
    if (first) first = false;
    else reload();
  });
}
