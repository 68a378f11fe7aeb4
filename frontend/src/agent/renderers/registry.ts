import type { Component } from 'svelte';
import { writable, type Readable } from 'svelte/store';
import type { ToolCall } from '../../data/chat';

// A tool-result card: the chat view draws `component` with the call as its one prop, `call`, in
// place of the call's row in the tool group, for every call whose `match` says yes.
export interface ToolRenderer {
  // Decides from the call alone (its name, its type, the shape of its result); keep it cheap and
  // total: it runs for every call of every message on each redraw, also while a call still runs.
  match: (call: ToolCall) => boolean;
  component: Component<{ call: ToolCall }>;
}

const registered = writable<readonly ToolRenderer[]>([]);

// The renderers in registration order. The view subscribes, so messages already on screen gain
// their cards when the renderers arrive after the first frame.
export const renderers: Readable<readonly ToolRenderer[]> = { subscribe: registered.subscribe };

let list: readonly ToolRenderer[] = [];

export function registerRenderer(renderer: ToolRenderer): void {
  list = [...list, renderer];
  registered.set(list);
}

// The first renderer, in registration order, that accepts the call; none before any registered.
export function findRenderer(call: ToolCall): ToolRenderer | undefined {
  for (const renderer of list) if (renderer.match(call)) return renderer;
  return undefined;
}
