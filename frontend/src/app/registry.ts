import type { Component } from 'svelte';
import { text, type HeaderTitle, type Route } from '../data/routes';

export type BadgeSource = 'approvals' | 'signals';
export type NavIcon = Component<{ 'aria-hidden'?: boolean | 'true' | 'false'; class?: string }>;

export interface NavEntry {
  label: string;
  icon: NavIcon;
  // Place in the sidebar, smallest first.
  order: number;
  // What the view is for, in a line a newcomer understands: the item's hint, and the palette's.
  hint?: string;
  badge?: BadgeSource;
}

export interface ViewDefinition<Props extends Record<string, unknown>> {
  // The route's first segment: the view lives at "#/" followed by the id.
  id: string;
  nav?: NavEntry;
  // The header's title for the rest of the route.
  title: (argument: string) => HeaderTitle;
  // The view's own chunk, fetched on first visit.
  load: () => Promise<{ default: Component<Props> }>;
  props: (route: Route) => Props;
  // Without the rest of the route the view cannot be shown: the fallback view takes its place.
  needsArgument?: boolean;
  // Shown for every route that names no view.
  fallback?: boolean;
  // The props when the chat drawer shows this view; only the fallback view has them.
  drawer?: () => Props;
  // A component the console mounts once beside every view, such as a drawer any view can open.
  overlay?: () => Promise<{ default: Component }>;
  // Work the view's folder wants done once the console has settled, such as registering the
  // chat's tool-result cards. A failure only costs what it would have added.
  whenSettled?: () => Promise<unknown>;
}

// What the frame keeps of a definition. Each definition is checked against its own component's
// props where it is written; the frame only passes on what `props` gave.
export type ViewProps = Record<string, unknown>;
export interface RegisteredView extends Omit<ViewDefinition<ViewProps>, 'load'> {
  load: () => Promise<{ default: Component<ViewProps> }>;
}

// Each view folder's view.ts exports one of these as its default.
export function defineView<Props extends Record<string, unknown>>(
  definition: ViewDefinition<Props>,
): RegisteredView {
  return definition as unknown as RegisteredView;
}

const loaded = new Map<string, Promise<Component<ViewProps>>>();

// One fetch per view however often it is asked for; a failed fetch is forgotten so that Retry (or
// the next visit) fetches again.
export function loadView(view: RegisteredView): Promise<Component<ViewProps>> {
  let pending = loaded.get(view.id);
  if (!pending) {
    pending = view.load().then((module) => module.default);
    loaded.set(view.id, pending);
    pending.catch(() => {
      if (loaded.get(view.id) === pending) loaded.delete(view.id);
    });
  }
  return pending;
}

// Warms a view's chunk before it is needed (a pointer over its navigation item); failures are quiet.
export function prefetchView(view: RegisteredView): void {
  loadView(view).catch(() => {});
}

export interface RouteTarget {
  view: RegisteredView | undefined;
  title: HeaderTitle;
}

// Which view a route shows, and under which title. A route that names no view shows the fallback
// view titled with the route's first segment; a view that needs the rest of the route and lacks it
// gives way to the fallback with an empty title.
export function resolveRoute(route: Route, views: readonly RegisteredView[]): RouteTarget {
  const fallback = views.find((view) => view.fallback);
  const named = views.find((view) => view.id === route.view);
  if (!named) return { view: fallback, title: text(route.view) };
  if (named.needsArgument && !route.viewArgument) return { view: fallback, title: text('') };
  return { view: named, title: named.title(route.viewArgument) };
}

export function navigationOf(views: readonly RegisteredView[]): Array<RegisteredView & { nav: NavEntry }> {
  return views
    .filter((view): view is RegisteredView & { nav: NavEntry } => view.nav !== undefined)
    .sort((a, b) => a.nav.order - b.nav.order);
}
