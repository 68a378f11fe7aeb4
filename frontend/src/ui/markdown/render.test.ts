import { describe, expect, it, vi } from 'vitest';
import { copyCodeOnClick, renderMarkdown } from './render';

// What the Markdown path keeps of server text: formatting, and nothing that reaches past it.
function rendered(text: string): HTMLElement {
  const box = document.createElement('div');
  box.innerHTML = renderMarkdown(text);
  return box;
}

describe('the Markdown path', () => {
  it.each([
    ['a remote image becomes a link to it', '![tracker](https://evil.example/p.gif)', 'img', '[tracker]'],
    [
      'an image of any other scheme becomes its words',
      '<img src="ftp://x/y.png" alt="chart">',
      'img',
      '[chart]',
    ],
    ['a style overlay loses its style', '<p style="position:fixed;inset:0">cover</p>', '[style]', 'cover'],
    [
      'the console’s own classes do not apply',
      '<div class="fixed inset-0 z-50">cover</div>',
      '[class]',
      'cover',
    ],
    ['an id does not stand in for the page’s', '<p id="messages">x</p>', '[id]', 'x'],
    ['an empty drawing leaves no box', '<svg width="300" height="150"></svg>after', 'svg', 'after'],
    [
      'a drawing with content is gone, content and all',
      '<svg><circle r="4"/><text>label</text></svg>after',
      'svg, circle',
      'after',
    ],
    [
      'form controls go',
      '<input value="x"><select><option>a</option></select><textarea>t</textarea><button>b</button>',
      'input, select, textarea, button',
      '',
    ],
    [
      'media from elsewhere goes',
      '<video src="https://evil.example/v.mp4" poster="https://evil.example/p.png"></video>',
      'video',
      '',
    ],
    ['a task list draws its boxes as characters', '- [x] done\n- [ ] open', 'input', '☑ done'],
  ])('%s', (_name, text, absent, kept) => {
    const box = rendered(text);
    expect(box.querySelectorAll(absent)).toHaveLength(0);
    if (kept) expect(box.textContent).toContain(kept);
  });

  it('keeps images from the server itself and those held in the text', () => {
    const box = rendered(`![own](${window.location.origin}/img/a.png) ![inline](data:image/png;base64,AAAA)`);
    expect(Array.from(box.querySelectorAll('img'), (img) => img.getAttribute('alt'))).toEqual([
      'own',
      'inline',
    ]);
  });

  it('links a remote image in a new tab, never loading it', () => {
    const link = rendered('![tracker](https://evil.example/p.gif)').querySelector('a')!;
    expect([link.getAttribute('href'), link.target, link.rel]).toEqual([
      'https://evil.example/p.gif',
      '_blank',
      'noopener noreferrer',
    ]);
  });

  it('frames a code block to scroll, with a copy button, and a table to scroll', async () => {
    const box = rendered(
      '```sh\nsystemctl restart nginx --a-very-long-option\n```\n\n| a | b |\n|---|---|\n| 1 | 2 |\n',
    );
    const pre = box.querySelector('.code-block > pre')!;
    expect(pre.getAttribute('tabindex')).toBe('0');
    expect(box.querySelector('.table-block > table')).not.toBeNull();
    const button = box.querySelector<HTMLButtonElement>('.code-block > button[data-copy-code]')!;
    expect(button.getAttribute('aria-label')).toBe('Copy code');
    const copy = vi.fn(async () => true);
    await copyCodeOnClick({ target: button } as unknown as MouseEvent, copy);
    expect(copy).toHaveBeenCalledWith('systemctl restart nginx --a-very-long-option\n');
    expect(button.textContent).toBe('Copied');
  });

  it('takes no copy button from the server', async () => {
    const box = rendered('<div data-copy-code>not mine</div><pre>x</pre>');
    const fake = box.querySelector('div[data-copy-code]');
    const copy = vi.fn(async () => true);
    if (fake) await copyCodeOnClick({ target: fake } as unknown as MouseEvent, copy);
    expect(copy).not.toHaveBeenCalled();
  });
});
