import { DropdownMenu as DropdownMenuPrimitive } from 'bits-ui';

export { default as DropdownMenuContent } from './DropdownMenuContent.svelte';
export { default as DropdownMenuItem } from './DropdownMenuItem.svelte';
export { default as DropdownMenuCheckboxItem } from './DropdownMenuCheckboxItem.svelte';
export { default as DropdownMenuSeparator } from './DropdownMenuSeparator.svelte';
export const DropdownMenu = DropdownMenuPrimitive.Root;
export const DropdownMenuTrigger = DropdownMenuPrimitive.Trigger;
