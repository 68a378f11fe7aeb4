import { clockEvery } from '../../data/clock';

// One clock for every relative time on the page: a tick renews them all at once, and it runs only
// while one is shown and the page is visible. Every 15 s, so "42s ago" is never a minute behind.
export const pageClock = clockEvery(15_000);
