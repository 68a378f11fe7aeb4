export { default as Loaded } from './Loaded.svelte';
export { default as LoadFailure } from './LoadFailure.svelte';
export { default as Pending } from './Pending.svelte';
export { default as StaleNote } from './StaleNote.svelte';
export { clockTime, cutNote, present, staleReason, type Presentation } from './freshness';
