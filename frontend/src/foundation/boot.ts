import { mount } from 'svelte';
import Root from './Root.svelte';

// Placeholder boot: mounts the temporary root until the real boot step lands.
export function bootConsole(): void {
  const target = document.getElementById('app');
  if (target) mount(Root, { target });
}
