import DOMPurify from 'dompurify';

// Search snippets are HTML from the server in which only the bold marks of the matches matter.
// A purifier of its own, so the page-wide Markdown hooks never apply here.
let purifier: ReturnType<typeof DOMPurify> | null = null;

export function sanitizeSnippet(html: string): string {
  purifier ??= DOMPurify(window);
  return purifier.sanitize(html, {
    ALLOWED_TAGS: ['b', 'strong'],
    ALLOWED_ATTR: [],
    // Left alone, data- and aria- attributes would pass whatever the allowance says.
    ALLOW_DATA_ATTR: false,
    ALLOW_ARIA_ATTR: false,
  });
}
