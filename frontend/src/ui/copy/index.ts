export { default as CopyButton } from './CopyButton.svelte';
export { copyText } from './copy';
