// Hash routes of the console. Pure functions, so the rules can be tested without a page.

export type ContentKey = 'overview' | 'kb' | 'entity' | 'ops' | 'signals' | 'knowledge' | 'learning' | 'chat';

export interface Route {
  view: string;
  viewArgument: string;
}

export type RouteReading = { redirect: string } | { route: Route };

export type HeaderTitle = { kind: 'text'; text: string } | { kind: 'breadcrumb' };

// Old addresses of the explorer.
const REDIRECTS: Record<string, string> = { entities: '#/kb', graph: '#/kb' };

export function readRoute(hash: string): RouteReading {
  const path = hash.slice(2) || 'overview';
  const [first = '', ...rest] = path.split('/');
  const redirect = REDIRECTS[first];
  if (redirect) return { redirect };
  return { route: { view: first || 'overview', viewArgument: rest.join('/') } };
}

export function routeHash(view: string): string {
  return `#/${view}`;
}

interface RouteEntry {
  content: ContentKey;
  title: (argument: string) => HeaderTitle;
}

const text = (value: string): HeaderTitle => ({ kind: 'text', text: value });

// A view that does not exist yet still has its row here; the content table decides what is shown.
const ROUTES: Record<string, RouteEntry> = {
  overview: { content: 'overview', title: () => text('overview') },
  kb: { content: 'kb', title: () => text('Knowledge Base') },
  ops: { content: 'ops', title: () => text('ops') },
  signals: { content: 'signals', title: () => text('signals') },
  knowledge: { content: 'knowledge', title: () => text('knowledge') },
  learning: { content: 'learning', title: () => text('learning') },
  chat: { content: 'chat', title: () => ({ kind: 'breadcrumb' }) },
};

export function contentFor(route: Route): ContentKey {
  if (route.view === 'entity') return route.viewArgument ? 'entity' : 'chat';
  return ROUTES[route.view]?.content ?? 'chat';
}

export function titleFor(route: Route): HeaderTitle {
  if (route.view === 'entity') return text(route.viewArgument);
  return ROUTES[route.view]?.title(route.viewArgument) ?? text(route.view);
}
