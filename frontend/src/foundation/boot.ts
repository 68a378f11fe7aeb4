import { mount } from 'svelte';
import { composedInSoftware } from './bridge';
import { adoptConnection } from './connection';
import ConsoleRoot from './ConsoleFrame.svelte';

export function bootConsole(): void {
  adoptConnection();
  // The stylesheet stills the pulses where every change costs a full-window pass on the CPU.
  if (composedInSoftware()) document.documentElement.dataset.motion = 'still';
  const target = document.getElementById('app');
  if (target) mount(ConsoleRoot, { target });
}
