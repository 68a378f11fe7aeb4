import { mount } from 'svelte';
import { composedInSoftware } from './bridge';
import { adoptConnection } from './connection';
import ConsoleRoot from './ConsoleFrame.svelte';

// Renderers are not needed for the first paint; a failure to load them only costs the special
// tool-result cards.
export function loadSecondBundle(): Promise<void> {
  return import('../agent/renderers/index').then(
    () => undefined,
    () => undefined,
  );
}

export function bootConsole(): void {
  adoptConnection();
  // The stylesheet stills the pulses where every change costs a full-window pass on the CPU.
  if (composedInSoftware()) document.documentElement.dataset.motion = 'still';
  requestAnimationFrame(() => void loadSecondBundle());
  const target = document.getElementById('app');
  if (target) mount(ConsoleRoot, { target });
}
