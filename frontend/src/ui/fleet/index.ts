// Parts that speak the fleet's language (health, severity, time, entities), shared by every view;
// the generic UI kit stays in ui/.
export { default as EntityLink } from './EntityLink.svelte';
export { default as HealthDot } from './HealthDot.svelte';
export { default as RelativeTime } from './RelativeTime.svelte';
export { default as Slug } from './Slug.svelte';
export { default as SeverityBadge } from './SeverityBadge.svelte';
export { default as TargetCell } from './TargetCell.svelte';
export { default as TimeAgo } from './TimeAgo.svelte';
export {
  executionStatusVariant,
  healthColor,
  healthDotClass,
  healthTextClass,
  severityVariant,
  unmonitoredColor,
} from './health';
export { localDateTime, relativeTime, timeAgo } from './time';
export { pageClock } from './clock';
export { clockEvery } from '../../data/clock';
