// Hash routes of the console. Pure functions, so the rules can be tested without a page; which
// view a route shows is the registry's part.

export interface Route {
  view: string;
  viewArgument: string;
}

export type RouteReading = { redirect: string } | { route: Route };

// `verbatim` keeps the text's own case: an entity's slug is a case-sensitive id, not a title.
export type HeaderTitle = { kind: 'text'; text: string; verbatim?: boolean } | { kind: 'breadcrumb' };

// Old addresses of the explorer.
const REDIRECTS: Record<string, string> = { entities: '#/kb', graph: '#/kb' };

// The browser keeps the hash percent-encoded ("#/entity/doc:a%20b"); the route holds the text itself.
function decoded(text: string): string {
  try {
    return decodeURIComponent(text);
  } catch {
    return text;
  }
}

export function readRoute(hash: string): RouteReading {
  // A view's own state may follow its id after "?" (data/address.ts); it names no view. A "?"
  // after the first "/" belongs to the argument (a slug may hold one).
  const stop = hash.slice(2).search(/[?/]/);
  const cut = stop >= 0 && hash[stop + 2] === '?' ? stop + 2 : undefined;
  const path = decoded(hash.slice(2, cut)) || 'overview';
  const [first = '', ...rest] = path.split('/');
  const redirect = REDIRECTS[first];
  if (redirect) return { redirect };
  return { route: { view: first || 'overview', viewArgument: rest.join('/') } };
}

export function routeHash(view: string): string {
  return `#/${view}`;
}

// An entity's page. The hash is read percent-decoded, so a slug's own "%" and "#" are encoded.
export function entityHash(slug: string): string {
  return `#/entity/${slug.replace(/[%#]/g, encodeURIComponent)}`;
}

export function text(value: string, verbatim = false): HeaderTitle {
  return verbatim ? { kind: 'text', text: value, verbatim } : { kind: 'text', text: value };
}
