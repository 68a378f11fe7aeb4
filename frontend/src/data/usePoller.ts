import { onMount } from 'svelte';
import { followLiveEvents } from './live';
import { createPoller, type Poller, type PollerOptions } from './poller';

export interface ViewPollerOptions<T> extends PollerOptions<T> {
  // Live event types that make the view load again.
  reloadOn?: (type: string) => boolean;
}

// For a component: starts when it mounts, follows the live events it names, and stops (releasing
// its stream reference) when it goes. Call it while the component initialises.
export function usePoller<T>(options: ViewPollerOptions<T>): Poller {
  const poller = createPoller(options);
  onMount(() => {
    poller.start();
    const release = options.reloadOn ? followLiveEvents(options.reloadOn, () => poller.nudge()) : null;
    return () => {
      release?.();
      poller.stop();
    };
  });
  return poller;
}
