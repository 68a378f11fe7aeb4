import type { RegisteredView } from './registry';

// What the views want done after the first frames (the chat's tool-result renderers, for one):
// run once the console has settled, since no first frame needs it (cards already on screen gain
// them when they arrive). A failure only costs what it would have added.
export function loadSecondBundle(views: readonly RegisteredView[]): Promise<void> {
  return Promise.all(views.map((view) => view.whenSettled?.().catch(() => undefined))).then(() => undefined);
}
