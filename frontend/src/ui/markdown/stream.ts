import type { Token, TokensList } from 'marked';
import { markdown, renderMarkdown, sanitizeHtml } from './render';

// A reply that grows by many small pieces, drawn without parsing and inserting the whole text on
// every piece: at most one render per animation frame, and only the open end of the text is parsed
// again. Blocks that can no longer change are sealed: their nodes stay in place, and the text
// after them is lexed on its own. After every render the container holds exactly what converting
// the whole text at once would give.
//
// A block is sealed once a blank line follows it and the block after that has a whole first line:
// from then on nothing later in the text can change how it reads. Two things reach across blocks,
// link reference definitions and raw HTML (an open tag in one block shapes the next); a text that
// has either is rendered whole on each frame instead.
export interface MarkdownStream {
  // The text to show, drawn at the next frame.
  update(text: string): void;
  // Draws the pending text now.
  flush(): void;
  destroy(): void;
}

export type FrameScheduler = (draw: () => void) => () => void;

const animationFrame: FrameScheduler = (draw) => {
  const id = requestAnimationFrame(draw);
  return () => cancelAnimationFrame(id);
};

function reachesAcross(tokens: TokensList): boolean {
  if (Object.keys(tokens.links).length > 0) return true;
  let found = false;
  markdown.walkTokens(tokens, (token) => {
    if (token.type === 'html' || token.type === 'def') found = true;
  });
  return found;
}

// Whether the text just before `offset` is a blank line (the lexer gives a single blank line to
// the block before it, and longer runs to a space token).
function blankLineBefore(text: string, offset: number): boolean {
  let at = offset - 1;
  if (text[at] !== '\n') return false;
  at -= 1;
  while (at >= 0 && (text[at] === ' ' || text[at] === '\t')) at -= 1;
  return at < 0 || text[at] === '\n';
}

// How many leading tokens of the tail can be sealed, and how much of the tail they cover.
function sealPoint(tail: string, tokens: Token[]): { count: number; length: number } {
  let offset = 0;
  let point = { count: 0, length: 0 };
  for (let i = 0; i < tokens.length - 1; i++) {
    const { raw } = tokens[i]!;
    // The lexer's pieces must be the text itself, or an offset would be guessed.
    if (!tail.startsWith(raw, offset)) break;
    offset += raw.length;
    if (blankLineBefore(tail, offset) && tokens[i + 1]!.type !== 'space' && tail.indexOf('\n', offset) >= 0)
      point = { count: i + 1, length: offset };
  }
  return point;
}

export function streamMarkdown(
  container: HTMLElement,
  schedule: FrameScheduler = animationFrame,
): MarkdownStream {
  // The text drawn last, the sealed start of it, and how many of the container's nodes are sealed.
  let shown = '';
  let sealed = '';
  let sealedNodes = 0;
  let whole = false;
  let pending: string | null = null;
  let cancel: (() => void) | null = null;

  function dropOpenEnd(): void {
    while (container.childNodes.length > sealedNodes) container.lastChild!.remove();
  }

  function startOver(): void {
    container.replaceChildren();
    sealed = '';
    sealedNodes = 0;
    whole = false;
  }

  function drawWhole(text: string): void {
    whole = true;
    sealed = '';
    sealedNodes = 0;
    container.innerHTML = renderMarkdown(text);
  }

  function draw(text: string): void {
    if (text === shown) return;
    // A replaced text ("text" events) starts over; a grown one keeps what is sealed.
    if (!text.startsWith(whole ? shown : sealed)) startOver();
    shown = text;
    if (whole || text.includes('\r')) {
      drawWhole(text);
      return;
    }
    const tail = text.slice(sealed.length);
    const tokens = markdown.lexer(tail);
    if (reachesAcross(tokens)) {
      drawWhole(text);
      return;
    }
    const point = sealPoint(tail, tokens);
    dropOpenEnd();
    if (point.count > 0) {
      container.insertAdjacentHTML('beforeend', sanitizeHtml(markdown.parser(tokens.slice(0, point.count))));
      sealedNodes = container.childNodes.length;
      sealed = text.slice(0, sealed.length + point.length);
    }
    container.insertAdjacentHTML('beforeend', sanitizeHtml(markdown.parser(tokens.slice(point.count))));
  }

  function run(): void {
    if (pending === null) return;
    const text = pending;
    pending = null;
    draw(text);
  }

  return {
    update(text) {
      pending = text;
      if (cancel === null)
        cancel = schedule(() => {
          cancel = null;
          run();
        });
    },
    flush() {
      cancel?.();
      cancel = null;
      run();
    },
    destroy() {
      cancel?.();
      cancel = null;
      pending = null;
    },
  };
}
