import { writable, type Readable } from 'svelte/store';
import type { Cut, Failure, Outcome } from './outcome';
import { createPoller, type Poller, type PollerOptions } from './poller';

// What a view knows of one thing it shows: the last answer that came back whole (kept when a later
// load fails, with the time it is from), the failure of the latest load, and whether a load is on
// its way. Views tell "loading", "empty", "refused", "no reply", "cut" and "stale" apart from this.
export interface Snapshot<T> {
  value: T;
  // When it arrived, by the page's clock.
  at: number;
  cut: Cut | null;
}

export interface ResourceState<T> {
  data: Snapshot<T> | null;
  // The latest load's failure; a later success clears it.
  failure: Failure | null;
  loading: boolean;
}

export function emptyResourceState<T>(): ResourceState<T> {
  return { data: null, failure: null, loading: true };
}

// A state holding `value` as of now, with nothing on its way.
export function loadedState<T>(value: T): ResourceState<T> {
  return { data: { value, at: Date.now(), cut: null }, failure: null, loading: false };
}

// Puts one outcome into a state: a success replaces the data, a failure keeps it.
export function withOutcome<T>(state: ResourceState<T>, outcome: Outcome<T>, at: number): ResourceState<T> {
  if (outcome.ok)
    return { data: { value: outcome.value, at, cut: outcome.cut ?? null }, failure: null, loading: false };
  return { data: state.data, failure: outcome.failure, loading: false };
}

export interface ResourceOptions<T> extends Omit<PollerOptions<Outcome<T>>, 'apply' | 'onError'> {
  // Also told of every outcome, after the state has taken it (row bookkeeping, say).
  onOutcome?: (outcome: Outcome<T>) => void;
}

export interface Resource<T> extends Readable<ResourceState<T>>, Poller {}

// A poller whose loads end in outcomes, published as a ResourceState store.
export function createResource<T>(options: ResourceOptions<T>): Resource<T> {
  const state = writable<ResourceState<T>>(emptyResourceState<T>());
  const poller = createPoller<Outcome<T>>({
    ...options,
    load: () => {
      state.update((current) => ({ ...current, loading: true }));
      return options.load();
    },
    apply: (outcome) => {
      state.update((current) => withOutcome(current, outcome, Date.now()));
      options.onOutcome?.(outcome);
    },
  });
  return { subscribe: state.subscribe, ...poller };
}
