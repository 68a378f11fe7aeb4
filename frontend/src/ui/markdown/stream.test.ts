import { describe, expect, it } from 'vitest';
import { renderMarkdown } from './render';
import reply from './fixtures/reply.md?raw';
import { streamMarkdown, type FrameScheduler } from './stream';

// The sanitiser hands back its document's own serialisation, so it compares as it stands.
const whole = (text: string): string => renderMarkdown(text);

// Draws only when flushed, so each test decides what a frame is.
const manual: FrameScheduler = () => () => {};

// A deterministic sequence of piece lengths from 1 to `max`.
function pieces(text: string, max: number, seed: number): string[] {
  const out: string[] = [];
  let state = seed;
  for (let at = 0; at < text.length;) {
    state = (state * 1103515245 + 12345) % 2 ** 31;
    const size = 1 + (state % max);
    out.push(text.slice(at, at + size));
    at += size;
  }
  return out;
}

function grow(text: string, max: number, seed = 7) {
  const box = document.createElement('div');
  const stream = streamMarkdown(box, manual);
  let sofar = '';
  const mismatches: string[] = [];
  for (const piece of pieces(text, max, seed)) {
    sofar += piece;
    stream.update(sofar);
    stream.flush();
    if (box.innerHTML !== whole(sofar)) mismatches.push(JSON.stringify(sofar.slice(-40)));
  }
  return { box, mismatches };
}

describe('streamed Markdown', () => {
  it.each([
    ['one character at a time', 1],
    ['pieces of up to 9 characters', 9],
  ])(
    'equals converting the whole text after every render: %s',
    (_name, max) => {
      expect(grow(reply, max).mismatches).toEqual([]);
    },
    // Hundreds of renders, each checked against a whole conversion, in a DOM written in script.
    30_000,
  );

  it.each([
    [
      'a reference definition after its use',
      'See [the docs][d].\n\nMore text.\n\n[d]: https://docs.example.lan\n\nEnd.\n',
    ],
    ['an HTML block around paragraphs', '<div>\n\nInside.\n\n</div>\n\nOutside.\n'],
    ['inline HTML across blocks', 'Open <b>bold\n\nstill bold?\n\n</b> done.\n'],
    ['carriage returns', 'one\r\n\r\ntwo\r\n- a\r\n- b\r\n'],
    ['an open fence', '```\ncode\n\nmore code\n\n'],
    [
      'hostile pieces',
      '<script>alert(1)</script>\n\n[x](javascript:alert(1))\n\n<img src=x onerror=alert(1)>\n\n<form action="https://evil.example"><button>go</button></form>\n',
    ],
  ])(
    'stays equal where blocks reach across each other: %s',
    (_name, text) => {
      expect(grow(text, 8).mismatches).toEqual([]);
    },
    30_000,
  );

  it('keeps sealed blocks in place while the end grows', () => {
    const box = document.createElement('div');
    const stream = streamMarkdown(box, manual);
    stream.update('# Title\n\nFirst paragraph.\n\nSecond\n');
    stream.flush();
    const heading = box.querySelector('h1');
    const first = box.querySelector('p');
    stream.update('# Title\n\nFirst paragraph.\n\nSecond paragraph, longer.\n\n- a list');
    stream.flush();
    expect(box.querySelector('h1')).toBe(heading);
    expect(box.querySelector('p')).toBe(first);
    expect(box.innerHTML).toBe(whole('# Title\n\nFirst paragraph.\n\nSecond paragraph, longer.\n\n- a list'));
  });

  it('starts over when the text is replaced rather than grown', () => {
    const box = document.createElement('div');
    const stream = streamMarkdown(box, manual);
    stream.update('Draft one.\n\nDraft two.\n\nThree');
    stream.flush();
    stream.update('The final answer.');
    stream.flush();
    expect(box.innerHTML).toBe(whole('The final answer.'));
  });

  it('draws at most once per frame, with the newest text', () => {
    const frames: Array<() => void> = [];
    const box = document.createElement('div');
    const stream = streamMarkdown(box, (draw) => {
      frames.push(draw);
      return () => frames.splice(frames.indexOf(draw), 1);
    });
    stream.update('a');
    stream.update('ab');
    stream.update('abc');
    expect(frames).toHaveLength(1);
    expect(box.innerHTML).toBe('');
    frames.shift()!();
    expect(box.innerHTML).toBe(whole('abc'));
    stream.update('abcd');
    stream.destroy();
    expect(frames).toHaveLength(0);
  });
});
