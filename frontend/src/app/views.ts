import { navigationOf, type RegisteredView } from './registry';

// Every view folder under operations/ and agent/ declares itself in its view.ts, and so does the
// app's own Settings view; nothing else lists the views.
const declared = import.meta.glob<RegisteredView>(['../{operations,agent}/*/view.ts', './settings/view.ts'], {
  eager: true,
  import: 'default',
});

export const VIEWS: readonly RegisteredView[] = Object.values(declared);
export const NAV_VIEWS = navigationOf(VIEWS);
export const FALLBACK_VIEW = VIEWS.find((view) => view.fallback);
