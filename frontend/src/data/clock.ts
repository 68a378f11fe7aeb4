import { readable, type Readable } from 'svelte/store';
import { pageVisible } from './visibility';

// The time now, renewed every `every` milliseconds while something shows it and the page is
// visible; one timer however many subscribe.
export function clockEvery(every: number): Readable<number> {
  return readable(Date.now(), (set) => {
    let timer: ReturnType<typeof setInterval> | undefined;
    const stopWatching = pageVisible.subscribe((visible) => {
      clearInterval(timer);
      timer = undefined;
      if (!visible) return;
      set(Date.now());
      timer = setInterval(() => set(Date.now()), every);
    });
    return () => {
      stopWatching();
      clearInterval(timer);
    };
  });
}
