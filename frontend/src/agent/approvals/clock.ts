import { clockEvery } from '../../data/clock';

// The elapsed time on running cards moves every second.
export const secondClock = clockEvery(1_000);
