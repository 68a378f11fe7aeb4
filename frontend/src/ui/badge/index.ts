export { default as Badge, badgeVariants, type BadgeProps, type BadgeVariant } from './Badge.svelte';
