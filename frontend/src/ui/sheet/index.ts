export { default as Sheet } from './Sheet.svelte';
export { default as SheetTrigger } from './SheetTrigger.svelte';
export { default as SheetClose } from './SheetClose.svelte';
export { default as SheetOverlay } from './SheetOverlay.svelte';
export { default as SheetContent, sheetVariants, type SheetSide } from './SheetContent.svelte';
export { default as SheetHeader } from './SheetHeader.svelte';
export { default as SheetFooter } from './SheetFooter.svelte';
export { default as SheetTitle } from './SheetTitle.svelte';
export { default as SheetDescription } from './SheetDescription.svelte';
