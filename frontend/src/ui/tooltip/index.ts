export { default as Tooltip } from './Tooltip.svelte';
export { default as TooltipTrigger } from './TooltipTrigger.svelte';
export { default as TooltipContent } from './TooltipContent.svelte';
export { default as TooltipProvider } from './TooltipProvider.svelte';
