import type { Component } from 'svelte';

// The two screens the frame chooses between, each a chunk of its own, so that the first bundle
// holds only the start-up: a connected start never fetches the connect screen and its drawing,
// and the connect screen never the console's sidebar, drawers and toasts.
export type Screen = 'console' | 'connect';

// eslint-disable-next-line @typescript-eslint/no-explicit-any
type AnyComponent = Component<any>;

const loads: Record<Screen, () => Promise<{ default: AnyComponent }>> = {
  console: () => import('./frame/ConsoleLayout.svelte'),
  connect: () => import('./connect/ConnectScreen.svelte'),
};

const pending = new Map<Screen, Promise<AnyComponent>>();

// One load per screen shared by every caller; a failed one is tried anew on the next call.
export function loadScreen(screen: Screen): Promise<AnyComponent> {
  let load = pending.get(screen);
  if (!load) {
    load = loads[screen]().then((module) => module.default);
    load.catch(() => pending.delete(screen));
    pending.set(screen, load);
  }
  return load;
}
