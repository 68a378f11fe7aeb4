// Hash routes of the console. Pure functions, so the rules can be tested without a page; which
// view a route shows is the registry's part.

export interface Route {
  view: string;
  viewArgument: string;
}

export type RouteReading = { redirect: string } | { route: Route };

export type HeaderTitle = { kind: 'text'; text: string } | { kind: 'breadcrumb' };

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
  const path = decoded(hash.slice(2)) || 'overview';
  const [first = '', ...rest] = path.split('/');
  const redirect = REDIRECTS[first];
  if (redirect) return { redirect };
  return { route: { view: first || 'overview', viewArgument: rest.join('/') } };
}

export function routeHash(view: string): string {
  return `#/${view}`;
}

export function text(value: string): HeaderTitle {
  return { kind: 'text', text: value };
}
