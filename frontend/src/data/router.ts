import type { Readable } from 'svelte/store';
import { pageStore, readonly } from './state';
import { readRoute, type Route } from './routes';

const current = pageStore<Route>(() => ({ view: 'overview', viewArgument: '' }));

// The page address's hash, read. Controls never set it directly: they change the hash and the
// hash change comes back here.
export const route: Readable<Route> = readonly(current);

function read(): void {
  const reading = readRoute(window.location.hash);
  if ('redirect' in reading) {
    // Replacing keeps Back from landing on the old address and bouncing forward again.
    window.location.replace(reading.redirect);
    return;
  }
  current.set(reading.route);
}

// Reads the route now and on every hash change, until the returned function is called.
export function startRouting(): () => void {
  read();
  window.addEventListener('hashchange', read);
  return () => window.removeEventListener('hashchange', read);
}

export function navigate(hash: string): void {
  window.location.hash = hash;
}
