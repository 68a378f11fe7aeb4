import { onMount, type Component } from 'svelte';
import { onPageReset } from '../data/state';

// Things a view offers to do right now, such as acting on the row under its selection. A view
// registers a provider while it is shown; the palette asks every provider each time it opens, so
// what it lists follows the view's state at that moment.
export interface PaletteAction {
  // Unique among the actions shown at once.
  id: string;
  label: string;
  // Muted text beside the label: what the action acts on.
  detail?: string;
  // Further words it is found by.
  keywords?: string;
  icon?: Component<{ class?: string; 'aria-hidden'?: boolean | 'true' | 'false' }>;
  run: () => void;
}

export type ActionProvider = () => readonly PaletteAction[];

const providers = new Set<ActionProvider>();

// The returned function takes the provider away again (once).
export function registerPaletteActions(provider: ActionProvider): () => void {
  const own = (): readonly PaletteAction[] => provider();
  providers.add(own);
  return () => providers.delete(own);
}

// For a component: offers its actions while it is mounted. Call it while the component initialises.
export function usePaletteActions(provider: ActionProvider): void {
  onMount(() => registerPaletteActions(provider));
}

// What the views offer now; a provider that fails offers nothing rather than breaking the palette.
export function viewActions(): PaletteAction[] {
  const actions: PaletteAction[] = [];
  for (const provider of providers) {
    try {
      actions.push(...provider());
    } catch {
      // the rest still count
    }
  }
  return actions;
}

onPageReset(() => providers.clear());
