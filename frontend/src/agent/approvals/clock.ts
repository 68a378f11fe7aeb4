import { readable } from 'svelte/store';
import { pageVisible } from '../../foundation/visibility';

// The time now, every second while something shows it and the page is visible.
export const secondClock = readable(Date.now(), (set) => {
  let timer: ReturnType<typeof setInterval> | undefined;
  const stopWatching = pageVisible.subscribe((visible) => {
    clearInterval(timer);
    timer = undefined;
    if (!visible) return;
    set(Date.now());
    timer = setInterval(() => set(Date.now()), 1_000);
  });
  return () => {
    stopWatching();
    clearInterval(timer);
  };
});
