import DOMPurify from 'dompurify';
import { Marked } from 'marked';
import { apiUrlFor } from '../../data/connection';

// Markdown from the server (replies, documents, entity notes) becomes HTML through this one path:
// GitHub-flavoured Markdown, then the sanitiser, which keeps formatting and nothing that reaches
// past the text. Every link leaves the console: a new tab in a browser, the system browser in the
// shell, never a navigation of the console itself.
export const markdown = new Marked({ gfm: true, async: false });
// A task list's boxes are drawn as characters: the text keeps its marks, and no form control
// comes into the page.
markdown.use({ renderer: { checkbox: ({ checked }) => (checked ? '☑ ' : '☐ ') } });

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

// What the sanitiser's default allowance keeps that reaches past the text: a form and its
// controls (a submission carries the page away; the controls are inert clutter), style elements
// and attributes, and classes and ids (the console's own classes could lay a block over the page;
// an id could stand in for one of the page's), media that loads from elsewhere as it is shown, and
// SVG and MathML drawings (an empty one still takes its box). Images are judged below.
const policy = {
  FORBID_TAGS: [
    'form',
    'input',
    'button',
    'select',
    'option',
    'optgroup',
    'textarea',
    'datalist',
    'fieldset',
    'output',
    'style',
    'svg',
    'math',
    'audio',
    'video',
    'source',
    'track',
    'picture',
  ],
  FORBID_ATTR: ['style', 'class', 'id', 'background', 'srcset', 'poster', 'ping'],
};

// An image is drawn only from the server's own origin (or held in the text itself); any other
// would load from elsewhere as the text is shown, telling that party who read it and when. It is
// shown as a link to the image instead.
function ownOrigin(): string {
  try {
    return new URL(apiUrlFor('/'), window.location.href).origin;
  } catch {
    return window.location.origin;
  }
}

function imageAllowed(src: string, origin: string): boolean {
  if (/^data:image\//i.test(src.trim())) return true;
  try {
    return new URL(src, window.location.href).origin === origin;
  } catch {
    return false;
  }
}

function replaceImages(root: DocumentFragment): void {
  const origin = ownOrigin();
  for (const image of Array.from(root.querySelectorAll('img'))) {
    const src = image.getAttribute('src') ?? '';
    if (src && imageAllowed(src, origin)) continue;
    const words = image.getAttribute('alt')?.trim() || image.getAttribute('title')?.trim() || 'image';
    let stand: Node;
    if (/^https?:/i.test(src.trim())) {
      const link = document.createElement('a');
      link.href = src;
      link.target = '_blank';
      link.rel = 'noopener noreferrer';
      link.title = src;
      link.textContent = `[${words}]`;
      stand = link;
    } else {
      stand = document.createTextNode(`[${words}]`);
    }
    image.replaceWith(stand);
  }
}

// Code blocks scroll sideways (a wrapped shell command can be misread) and carry a copy button;
// wide tables scroll inside their box. Each scrolling box takes the keyboard focus, so it can be
// scrolled without a pointer.
function frameBlocks(root: DocumentFragment): void {
  for (const pre of Array.from(root.querySelectorAll('pre'))) {
    const block = document.createElement('div');
    block.className = 'code-block';
    pre.replaceWith(block);
    pre.tabIndex = 0;
    const copy = document.createElement('button');
    copy.type = 'button';
    copy.className = 'code-copy';
    copy.dataset.copyCode = '';
    copy.textContent = 'Copy';
    copy.setAttribute('aria-label', 'Copy code');
    block.append(pre, copy);
  }
  for (const table of Array.from(root.querySelectorAll('table'))) {
    const box = document.createElement('div');
    box.className = 'table-block';
    box.tabIndex = 0;
    box.setAttribute('role', 'region');
    box.setAttribute('aria-label', 'Table');
    table.replaceWith(box);
    box.append(table);
  }
}

export function sanitizeHtml(html: string): string {
  linkPolicy();
  const clean = DOMPurify.sanitize(html, policy);
  // Most pieces of a streamed reply hold none of these; only those that do are read again.
  if (!/<(pre|table|img)\b/i.test(clean)) return clean;
  const template = document.createElement('template');
  template.innerHTML = clean;
  replaceImages(template.content);
  frameBlocks(template.content);
  return template.innerHTML;
}

export function renderMarkdown(text: string): string {
  return sanitizeHtml(markdown.parse(text) as string);
}

// A click on a code block's copy button puts the block's text on the clipboard. The button is the
// page's own: the sanitiser lets no button through from the server.
export async function copyCodeOnClick(
  event: MouseEvent,
  copy: (text: string) => Promise<boolean>,
): Promise<void> {
  const target = event.target instanceof Element ? event.target : null;
  const button = target?.closest('button[data-copy-code]');
  if (!(button instanceof HTMLButtonElement)) return;
  const code = button.parentElement?.querySelector('pre')?.textContent ?? '';
  const done = await copy(code);
  button.textContent = done ? 'Copied' : 'Copy failed';
  setTimeout(() => (button.textContent = 'Copy'), 1_500);
}
