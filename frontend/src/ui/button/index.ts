export {
  default as Button,
  buttonVariants,
  type ButtonProps,
  type ButtonSize,
  type ButtonVariant,
} from './Button.svelte';
export { default as ActionButton } from './ActionButton.svelte';
