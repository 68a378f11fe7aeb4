import type { Component } from 'svelte';
import type { ContentKey, Route } from './routes';

export interface ViewEntry {
  // Views take different props, so each entry maps the route onto its own.
  component: Component<any>;
  props?: (route: Route) => Record<string, unknown>;
}

// The views that exist. A route whose view is missing here leaves the content area empty;
// adding a view is one entry, and "chatDrawer" is what the chat drawer shows.
export const VIEWS: Partial<Record<ContentKey | 'chatDrawer', ViewEntry>> = {};
