import { mount } from 'svelte';
import { composedInSoftware } from '../data/bridge';
import { adoptConnection } from '../data/connection';
import ConsoleRoot from './ConsoleFrame.svelte';

export function bootConsole(): void {
  adoptConnection();
  // Where every change costs a full-window pass on the CPU, the stylesheet stills the pulses and
  // draws the small shadows without blur.
  if (composedInSoftware()) document.documentElement.dataset.compositing = 'software';
  const target = document.getElementById('app');
  if (target) mount(ConsoleRoot, { target });
}
