import { Select as SelectPrimitive } from 'bits-ui';

export { default as Select } from './Select.svelte';
export { default as SelectTrigger } from './SelectTrigger.svelte';
export { default as SelectContent } from './SelectContent.svelte';
export { default as SelectItem } from './SelectItem.svelte';
export { default as SelectGroup } from './SelectGroup.svelte';
export { default as SelectLabel } from './SelectLabel.svelte';
export const SelectValue = SelectPrimitive.Value;
