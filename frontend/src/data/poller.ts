import { requestsAllowed } from './session';

export interface PollerOptions<T> {
  load: () => Promise<T>;
  // Receives each reply that is still current: newer than anything applied, and the poller running.
  apply: (value: T) => void;
  // A load that threw (no reply). The poller goes on; the next tick or event tries again.
  onError?: (error: unknown) => void;
  // Timed refresh in milliseconds; none when absent. Paused while the page is hidden or the session
  // has expired.
  every?: number;
  // Event-triggered loads wait this long after the event, so a burst becomes one load.
  debounce?: number;
  // The least time between the starts of two event-triggered loads.
  eventGap?: number;
}

export interface Poller {
  // Loads now, then on the timer.
  start(): void;
  // Clears every timer; a reply still on its way is dropped.
  stop(): void;
  // Loads now, or right after the load in flight.
  refresh(): void;
  // Something the loaded data shows has changed: coalesced with other nudges, never lost.
  nudge(): void;
  // What is loaded has changed (another slug): replies of earlier loads are dropped, load now.
  restart(): void;
}

export const defaultEventGap = 1_000;

// One way to keep data fresh: at most one request in flight and at most one queued behind it, a
// reply older than the newest request never applied, nothing at all while the page is hidden or the
// session has expired (a load runs at once when requests may go out again), and everything stopped
// with the component.
export function createPoller<T>(options: PollerOptions<T>): Poller {
  const eventGap = options.eventGap ?? defaultEventGap;
  const debounce = options.debounce ?? 0;

  let running = false;
  let visible = true;
  let stopWatchingVisibility: (() => void) | null = null;

  // Stopping and restarting move to a new generation: loads of an older one are forgotten, and
  // their replies dropped.
  let generation = 0;
  let inFlight = false;
  // A load asked for while one was in flight.
  let queued = false;
  // An event arrived that no load started after it has covered yet.
  let eventPending = false;
  let lastEventLoad = -Infinity;
  // Something was asked for while hidden; it runs when the page is shown.
  let missedWhileHidden = false;

  let tickTimer: ReturnType<typeof setTimeout> | null = null;
  let eventTimer: ReturnType<typeof setTimeout> | null = null;

  function clearTimers(): void {
    if (tickTimer !== null) clearTimeout(tickTimer);
    if (eventTimer !== null) clearTimeout(eventTimer);
    tickTimer = null;
    eventTimer = null;
  }

  function run(): void {
    const own = generation;
    inFlight = true;
    let promise: Promise<T>;
    try {
      promise = options.load();
    } catch (error) {
      promise = Promise.reject(error);
    }
    promise
      .then(
        (value) => {
          if (own === generation) options.apply(value);
        },
        (error) => {
          if (own === generation) options.onError?.(error);
        },
      )
      .finally(() => {
        if (own !== generation) return;
        inFlight = false;
        if (queued) {
          queued = false;
          runWhenVisible();
        } else if (eventPending) {
          scheduleEventLoad();
        }
      });
  }

  function runWhenVisible(): void {
    if (!visible) {
      missedWhileHidden = true;
    } else if (inFlight) {
      queued = true;
    } else {
      run();
    }
  }

  function scheduleTick(): void {
    if (options.every === undefined || !running || !visible) return;
    if (tickTimer !== null) clearTimeout(tickTimer);
    tickTimer = setTimeout(() => {
      tickTimer = null;
      // A tick never stacks on a slow request: the one in flight is as fresh.
      if (!inFlight) run();
      scheduleTick();
    }, options.every);
  }

  function scheduleEventLoad(): void {
    if (!visible) {
      missedWhileHidden = true;
      return;
    }
    // A timer already set fires after this event; a load in flight reschedules when it ends.
    if (eventTimer !== null || inFlight) return;
    const now = Date.now();
    const at = Math.max(now + debounce, lastEventLoad + eventGap);
    eventTimer = setTimeout(() => {
      eventTimer = null;
      if (inFlight) return;
      eventPending = false;
      lastEventLoad = Date.now();
      run();
    }, at - now);
  }

  function onVisibility(now: boolean): void {
    if (now === visible) return;
    visible = now;
    if (!running) return;
    if (!visible) {
      if (eventTimer !== null) missedWhileHidden = true;
      clearTimers();
      return;
    }
    // A timed poller is behind by now; an event poller only when something happened meanwhile.
    if (missedWhileHidden || eventPending || options.every !== undefined) {
      missedWhileHidden = false;
      eventPending = false;
      runWhenVisible();
    }
    scheduleTick();
  }

  function forget(): void {
    generation += 1;
    inFlight = false;
    queued = false;
    eventPending = false;
  }

  return {
    start() {
      if (running) return;
      running = true;
      missedWhileHidden = false;
      stopWatchingVisibility = requestsAllowed.subscribe(onVisibility);
      runWhenVisible();
      scheduleTick();
    },
    stop() {
      if (!running) return;
      running = false;
      clearTimers();
      stopWatchingVisibility?.();
      stopWatchingVisibility = null;
      forget();
    },
    refresh() {
      if (running) runWhenVisible();
    },
    nudge() {
      if (!running) return;
      eventPending = true;
      scheduleEventLoad();
    },
    restart() {
      if (!running) return;
      forget();
      if (eventTimer !== null) clearTimeout(eventTimer);
      eventTimer = null;
      runWhenVisible();
    },
  };
}
