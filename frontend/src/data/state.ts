import { writable, type Readable, type Writable } from 'svelte/store';

// Page-wide state is kept in svelte/store stores: plain modules can read and write them, components
// subscribe with `$store`, and a subscriber gets the current value at once. Every module that holds
// such state registers how to put it back, so a fresh page (and every test) starts from one door.
const resets: Array<() => void> = [];

export function onPageReset(reset: () => void): void {
  resets.push(reset);
}

// Back to the state of a freshly loaded page: streams closed, timers stopped, stores at their
// initial values, and whatever a module reads from storage read again.
export function resetPageState(): void {
  for (const reset of resets) reset();
}

// A writable whose initial value comes back on a page reset.
export function pageStore<T>(initial: () => T): Writable<T> {
  const store = writable(initial());
  onPageReset(() => store.set(initial()));
  return store;
}

export function readonly<T>(store: Readable<T>): Readable<T> {
  return { subscribe: store.subscribe };
}
