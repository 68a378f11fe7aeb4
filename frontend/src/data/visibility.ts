import { readable, type Readable } from 'svelte/store';

function isVisible(): boolean {
  return typeof document === 'undefined' || document.visibilityState !== 'hidden';
}

// False while the document is hidden: the window closed to the tray or minimised, or a background
// browser tab. Timers pause then, so a console nobody looks at costs nothing.
export const pageVisible: Readable<boolean> = readable(isVisible(), (set) => {
  if (typeof document === 'undefined') return;
  const update = () => set(isVisible());
  update();
  document.addEventListener('visibilitychange', update);
  return () => document.removeEventListener('visibilitychange', update);
});
