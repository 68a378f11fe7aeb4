import type { Readable } from 'svelte/store';
import { pageStore, readonly } from '../data/state';

// The page-wide entity drawer, mounted once by the console frame. Any view opens it on an entity
// with `openEntityDrawer(slug)`; following links inside it moves the drawer itself along.
export interface EntityDrawerState {
  slug: string;
  open: boolean;
  // Counts the calls of openEntityDrawer, so asking for the entity already asked for brings it
  // back even after the drawer has moved on to another one.
  request: number;
}

const state = pageStore<EntityDrawerState>(() => ({ slug: '', open: false, request: 0 }));

export const entityDrawer: Readable<EntityDrawerState> = readonly(state);

export function openEntityDrawer(slug: string): void {
  state.update((current) => ({ slug, open: true, request: current.request + 1 }));
}

// The drawer keeps the entity it showed; opening it again without a slug is not offered.
export function closeEntityDrawer(): void {
  state.update((current) => ({ ...current, open: false }));
}
