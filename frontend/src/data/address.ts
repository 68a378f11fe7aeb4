import { readable, type Readable } from 'svelte/store';

// A view's own state in the page address, after the route: "#/signals?tab=muted&severity=critical".
// A reload restores it and the address can be shared. Changing it replaces the address instead of
// adding a history entry, so Back leaves the view rather than stepping through its filters.

function queryOf(hash: string): URLSearchParams {
  const at = hash.indexOf('?');
  return new URLSearchParams(at < 0 ? '' : hash.slice(at + 1));
}

export function addressQuery(): URLSearchParams {
  return queryOf(typeof window === 'undefined' ? '' : window.location.hash);
}

// The query as it is now, and again on every change of the address (the palette opening a deep
// link while the view is shown, Back, a pasted address).
export const address: Readable<URLSearchParams> = readable(addressQuery(), (set) => {
  if (typeof window === 'undefined') return;
  const update = () => set(addressQuery());
  update();
  window.addEventListener('hashchange', update);
  return () => window.removeEventListener('hashchange', update);
});

// Values equal to their default are left out, so the plain address stays "#/signals".
export function queryText(
  values: Record<string, string | null | undefined>,
  defaults: Record<string, string> = {},
): string {
  const query = new URLSearchParams();
  for (const [key, value] of Object.entries(values)) {
    if (value == null || value === '' || value === defaults[key]) continue;
    query.set(key, value);
  }
  return query.toString();
}

// Writes the view's state into the address without a hash change (the route stays as it is).
export function replaceAddressQuery(query: string): void {
  if (typeof window === 'undefined') return;
  const hash = window.location.hash;
  const at = hash.indexOf('?');
  const path = at < 0 ? hash : hash.slice(0, at);
  const next = query ? `${path || '#/'}?${query}` : path;
  if (next === hash) return;
  history.replaceState(history.state, '', `${window.location.pathname}${window.location.search}${next}`);
}
