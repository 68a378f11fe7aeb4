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

// Two things the default allowance keeps would reach past the text itself: a form, whose submission
// carries the page away to whatever address it names (its fields alone are inert), and a style
// element, whose rules apply to the whole console.
const policy = { FORBID_TAGS: ['form', 'style'] };

export function sanitizeHtml(html: string): string {
  linkPolicy();
  return DOMPurify.sanitize(html, policy);
}

export function renderMarkdown(text: string): string {
  return sanitizeHtml(markdown.parse(text) as string);
}
