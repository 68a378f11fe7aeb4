// Markdown from the server: one conversion for whole texts, one for text that grows as it streams.
export { default as Markdown } from './Markdown.svelte';
export { default as StreamingMarkdown } from './StreamingMarkdown.svelte';
export { renderMarkdown, sanitizeHtml } from './render';
