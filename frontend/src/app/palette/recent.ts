import type { Readable } from 'svelte/store';
import { readKey, writeKey } from '../../data/connection';
import { pageStore, readonly } from '../../data/state';

// The palette's recent choices, newest first, kept between visits. Entries are candidate keys; one
// that names nothing on this server any more is simply never shown.
export const recentKey = 'halvo-palette-recent';
export const RECENT_LIMIT = 20;

function stored(): string[] {
  try {
    const value: unknown = JSON.parse(readKey(recentKey) ?? '[]');
    return Array.isArray(value)
      ? value.filter((key): key is string => typeof key === 'string').slice(0, RECENT_LIMIT)
      : [];
  } catch {
    return [];
  }
}

const store = pageStore<string[]>(stored);
let current: string[] = [];
store.subscribe((value) => (current = value));

export const recentChoices: Readable<string[]> = readonly(store);

export function remember(key: string): void {
  const next = [key, ...current.filter((other) => other !== key)].slice(0, RECENT_LIMIT);
  store.set(next);
  writeKey(recentKey, JSON.stringify(next));
}
