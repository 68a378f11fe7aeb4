import DOMPurify from 'dompurify';
import { Marked } from 'marked';

// Markdown from the server (replies, documents) becomes HTML through this one path: GitHub-flavoured
// Markdown, then the sanitiser with its default allowance. Every link leaves the console: a new tab
// in a browser, the system browser in the shell, never a navigation of the console itself.
export const markdown = new Marked({ gfm: true, async: false });

let hooked = false;
function linkPolicy(): void {
  if (hooked) return;
  hooked = true;
  DOMPurify.addHook('afterSanitizeAttributes', (node) => {
    if (node.tagName === 'A' && node.hasAttribute('href')) {
      node.setAttribute('target', '_blank');
      node.setAttribute('rel', 'noopener noreferrer');
    }
  });
}

// The default allowance keeps forms with their action, and a submitted form would carry the page
// away to whatever address a reply names; without the form element its fields are inert.
const policy = { FORBID_TAGS: ['form'] };

export function sanitizeHtml(html: string): string {
  linkPolicy();
  return DOMPurify.sanitize(html, policy);
}

export function renderMarkdown(text: string): string {
  return sanitizeHtml(markdown.parse(text) as string);
}
