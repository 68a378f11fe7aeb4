import { onMount } from 'svelte';
import { followLiveEvents } from './live';
import { createPoller, type Poller, type PollerOptions } from './poller';
import { createResource, type Resource, type ResourceOptions } from './resource';
import { recoverWhileFailing } from './recover';
import { onResync } from './resync';

export interface ViewPollerOptions<T> extends PollerOptions<T> {
  // Live event types that make the view load again.
  reloadOn?: (type: string) => boolean;
}

// Runs a poller while the calling component is mounted: it follows the live events named, loads
// again on every resync (the stream came back after a loss, a new sign-in), and stops (releasing its
// stream reference) when the component goes.
function whileMounted<P extends Poller>(poller: P, reloadOn: ((type: string) => boolean) | undefined): P {
  onMount(() => {
    poller.start();
    const stopEvents = reloadOn ? followLiveEvents(reloadOn, () => poller.nudge()) : null;
    const stopResync = onResync(() => poller.refresh());
    return () => {
      stopResync();
      stopEvents?.();
      poller.stop();
    };
  });
  return poller;
}

// For a component; call it while the component initialises.
export function usePoller<T>(options: ViewPollerOptions<T>): Poller {
  return whileMounted(createPoller(options), options.reloadOn);
}

export interface ViewResourceOptions<T> extends ResourceOptions<T> {
  // Live event types that make the view load again.
  reloadOn?: (type: string) => boolean;
}

// As usePoller, with the loads' outcomes published as a ResourceState store; a load that failed is
// tried again by itself soon and then every few seconds, so the view recovers without a click.
export function useResource<T>(options: ViewResourceOptions<T>): Resource<T> {
  const resource = whileMounted(createResource(options), options.reloadOn);
  onMount(() => recoverWhileFailing(resource, () => resource.refresh()));
  return resource;
}
