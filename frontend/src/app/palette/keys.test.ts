import { describe, expect, it } from 'vitest';
import {
  detectPlatform,
  isTextField,
  keyCaps,
  KeyReader,
  SEQUENCE_MS,
  spokenBinding,
  type KeyInput,
  type Platform,
} from './keys';
import { boundIn, SHORTCUTS, type Shortcut } from './shortcuts';

type Press = Partial<KeyInput> & { key: string };

function press(event: Press, at: number): KeyInput {
  return { ctrlKey: false, metaKey: false, altKey: false, shiftKey: false, timeStamp: at, ...event };
}

const plain = { inTextField: false, inModal: false };

// Feeds presses 100 ms apart and names what fired, "…" for a sequence begun.
function read(presses: Press[], { platform = 'other' as Platform, context = plain, gap = 100 } = {}) {
  const reader = new KeyReader<Shortcut>(boundIn(SHORTCUTS, 'page'), platform);
  return presses.map((p, i) => {
    const reading = reader.read(press(p, i * gap), context);
    if (!reading) return null;
    return 'fired' in reading ? reading.fired.id : '…';
  });
}

describe('the page keys', () => {
  it.each<[string, Press[], Array<string | null>]>([
    ['Control+K', [{ key: 'k', ctrlKey: true }], ['palette']],
    ['slash', [{ key: '/' }], ['palette']],
    ['question mark, typed with Shift', [{ key: '?', shiftKey: true }], ['help']],
    ['Control+B', [{ key: 'b', ctrlKey: true }], ['sidebar']],
    ['g then s', [{ key: 'g' }, { key: 's' }], ['…', 'go-signals']],
    ['g then p', [{ key: 'g' }, { key: 'p' }], ['…', 'go-ops']],
    [
      'g, Shift alone, then c',
      [{ key: 'g' }, { key: 'Shift', shiftKey: true }, { key: 'c' }],
      ['…', null, 'go-chat'],
    ],
    ['g then an unbound letter', [{ key: 'g' }, { key: 'x' }, { key: 's' }], ['…', null, null]],
    ['g then Control+K', [{ key: 'g' }, { key: 'k', ctrlKey: true }], ['…', 'palette']],
    ['s alone', [{ key: 's' }], [null]],
    ['Shift+G then s', [{ key: 'G', shiftKey: true }, { key: 's' }], [null, null]],
    ['Control+Shift+K', [{ key: 'K', ctrlKey: true, shiftKey: true }], [null]],
    ['Alt+K', [{ key: 'k', ctrlKey: true, altKey: true }], [null]],
    ['Meta+K elsewhere than macOS', [{ key: 'k', metaKey: true }], [null]],
    ['Control+K on a Cyrillic layout', [{ key: 'л', code: 'KeyK', ctrlKey: true }], ['palette']],
    [
      'g then s on a Cyrillic layout',
      [
        { key: 'п', code: 'KeyG' },
        { key: 'ы', code: 'KeyS' },
      ],
      ['…', 'go-signals'],
    ],
    [
      'g then s with Caps Lock',
      [
        { key: 'G', getModifierState: (m) => m === 'CapsLock' },
        { key: 'S', getModifierState: (m) => m === 'CapsLock' },
      ],
      ['…', 'go-signals'],
    ],
    ['a held-down g', [{ key: 'g', repeat: true }], [null]],
    ['a key while composing', [{ key: 'k', ctrlKey: true, isComposing: true }], [null]],
  ])('%s', (_, presses, fired) => {
    expect(read(presses)).toEqual(fired);
  });

  it('takes Command for the palette on macOS, where Control+K edits text', () => {
    expect(read([{ key: 'k', metaKey: true }], { platform: 'mac' })).toEqual(['palette']);
    expect(read([{ key: 'k', ctrlKey: true }], { platform: 'mac' })).toEqual([null]);
    // The sidebar's key takes either, as it always has.
    expect(read([{ key: 'b', ctrlKey: true }], { platform: 'mac' })).toEqual(['sidebar']);
  });

  it('lets the second key of a sequence come only within the wait', () => {
    expect(read([{ key: 'g' }, { key: 's' }], { gap: SEQUENCE_MS })).toEqual(['…', 'go-signals']);
    expect(read([{ key: 'g' }, { key: 's' }], { gap: SEQUENCE_MS + 1 })).toEqual(['…', null]);
  });

  it('leaves every key but the palette key to a text field', () => {
    const context = { inTextField: true, inModal: false };
    const presses: Press[] = [
      { key: 'g' },
      { key: 's' },
      { key: '/' },
      { key: '?' },
      { key: 'b', ctrlKey: true },
    ];
    expect(read(presses, { context })).toEqual([null, null, null, null, null]);
    expect(read([{ key: 'k', ctrlKey: true }], { context })).toEqual(['palette']);
  });

  it('keeps plain keys from reaching under a modal dialog', () => {
    const context = { inTextField: false, inModal: true };
    expect(read([{ key: 'g' }, { key: 's' }, { key: '?' }], { context })).toEqual([null, null, null]);
    expect(read([{ key: 'k', ctrlKey: true }], { context })).toEqual(['palette']);
  });

  it('takes none of the shell menus’ keys or the editing keys', () => {
    const taken = 'hqwzxcva0+-m';
    for (const key of taken) {
      expect(read([{ key, ctrlKey: true }]), key).toEqual([null]);
      expect(read([{ key, metaKey: true }], { platform: 'mac' }), key).toEqual([null]);
    }
    expect(read([{ key: 'F11' }, { key: 'z', ctrlKey: true, shiftKey: true }])).toEqual([null, null]);
  });
});

describe('the views’ keys', () => {
  const viewKeys = SHORTCUTS.filter((shortcut) => shortcut.scope === 'view');
  const asPressed = (stroke: Shortcut['bindings'][number]['strokes'][number]): Press => ({
    key: stroke.shift && stroke.mod ? stroke.key.toUpperCase() : stroke.key,
    ctrlKey: stroke.mod !== undefined,
    shiftKey: !!stroke.shift,
  });

  it('lists what tables, the ledger and the chat take', () => {
    expect(
      viewKeys.map((shortcut) => [
        shortcut.section,
        shortcut.bindings[0]!.strokes.map((s) => s.key).join(''),
      ]),
    ).toEqual([
      ['In tables', 'j'],
      ['In tables', 'k'],
      ['In tables', 'Enter'],
      ['In tables', 'a'],
      ['In tables', 'm'],
      ['In tables', 'r'],
      ['In the ledger', 'a'],
      ['In the ledger', 'd'],
      ['In the chat', 'Escape'],
      ['In the chat', 'ArrowUp'],
      ['In the chat', 'c'],
    ]);
  });

  it.each(['other', 'mac'] as const)('neither fire nor begin a frame key (%s)', (platform) => {
    for (const shortcut of viewKeys) {
      const [stroke] = shortcut.bindings[0]!.strokes;
      const press = asPressed(stroke!);
      const pressed = platform === 'mac' && stroke!.mod ? { ...press, ctrlKey: false, metaKey: true } : press;
      for (const context of [plain, { inTextField: true, inModal: false }])
        expect(read([pressed], { platform, context }), shortcut.id).toEqual([null]);
    }
  });

  it('print and speak the copy key with its Shift', () => {
    const copy = SHORTCUTS.find((shortcut) => shortcut.id === 'chat-copy')!.bindings[0]!;
    expect(keyCaps(copy.strokes[0]!, 'other')).toEqual(['Ctrl', 'Shift', 'C']);
    expect(keyCaps(copy.strokes[0]!, 'mac')).toEqual(['⌘', '⇧', 'C']);
    expect(spokenBinding(copy, 'other')).toBe('Control Shift C');
  });
});

describe('text fields', () => {
  it.each([
    ['<input>', true],
    ['<input type="search">', true],
    ['<input type="checkbox">', false],
    ['<input type="range">', false],
    ['<textarea></textarea>', true],
    ['<select><option>a</option></select>', true],
    ['<div contenteditable="true"></div>', true],
    ['<div role="textbox"></div>', true],
    ['<button>Go</button>', false],
    ['<a href="#">link</a>', false],
    ['<div role="menu"><div role="menuitem" id="x">Item</div></div>', true],
    ['<div role="listbox"><div role="option" id="x">Item</div></div>', true],
  ])('%s counts as one: %s', (html, expected) => {
    document.body.innerHTML = html;
    const element = document.getElementById('x') ?? document.body.firstElementChild;
    // jsdom has no layout, so contenteditable is read from the attribute here.
    if (element?.getAttribute('contenteditable') === 'true')
      Object.defineProperty(element, 'isContentEditable', { value: true });
    expect(isTextField(element)).toBe(expected);
  });

  it('knows macOS by its navigator', () => {
    expect(detectPlatform({ platform: 'MacIntel', userAgent: '' })).toBe('mac');
    expect(detectPlatform({ platform: 'Linux x86_64', userAgent: 'Mozilla/5.0 (X11; Linux x86_64)' })).toBe(
      'other',
    );
  });
});
