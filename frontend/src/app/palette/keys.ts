// Reading key presses for the shortcut table: chords, two-key sequences, where a key must be left
// alone (text fields, widgets that take typed letters), and how keys are written on each platform.

export type Platform = 'mac' | 'other';

// `primary` is Command on macOS and Control elsewhere: Control+K is an editing key in macOS text
// fields, Command+K is one nowhere. `either` takes Command or Control on every platform.
export type Modifier = 'primary' | 'either';

export interface Stroke {
  // A character as typed ("g", "?", "/"), lower case for a letter held with a modifier, or a
  // named key ("ArrowDown", "Escape").
  key: string;
  mod?: Modifier;
  // Held with the modifier (Control+Shift+C); a plain key's Shift is in the character itself.
  shift?: boolean;
}

export interface Binding {
  // One chord, or two strokes typed one after the other.
  strokes: readonly Stroke[];
  // Fires while the focus is in a text field too.
  inTextFields?: boolean;
}

export interface KeyInput {
  key: string;
  code?: string;
  ctrlKey: boolean;
  metaKey: boolean;
  altKey: boolean;
  shiftKey: boolean;
  repeat?: boolean;
  isComposing?: boolean;
  timeStamp: number;
  getModifierState?: (key: string) => boolean;
}

// The second key of a sequence must follow the first within this time.
export const SEQUENCE_MS = 1500;

const LONE_KEYS = new Set([
  'Shift',
  'Control',
  'Alt',
  'AltGraph',
  'Meta',
  'OS',
  'CapsLock',
  'Fn',
  'Dead',
  'Process',
  'Unidentified',
]);

export function detectPlatform(
  nav: Pick<Navigator, 'platform' | 'userAgent'> | undefined = globalThis.navigator,
): Platform {
  const name = `${nav?.platform ?? ''} ${nav?.userAgent ?? ''}`;
  return /Mac|iPhone|iPad|iPod/.test(name) ? 'mac' : 'other';
}

function modifierState(event: KeyInput, name: string): boolean {
  return event.getModifierState?.(name) ?? false;
}

function isAsciiLetter(key: string): boolean {
  return key.length === 1 && key >= 'a' && key <= 'z';
}

// The key as the table names it. Held with a modifier a letter is taken in lower case, and on a
// layout without Latin letters the physical key stands in for it, so Control+K is the same key on
// every keyboard.
function keyName(event: KeyInput, withModifier: boolean): string {
  const { key } = event;
  if (key.length !== 1) return key;
  const lower = key.toLowerCase();
  const physical = event.code?.startsWith('Key') ? event.code.slice(3).toLowerCase() : '';
  if (withModifier) return isAsciiLetter(lower) ? lower : physical || lower;
  if (!isAsciiLetter(lower) && lower !== key.toUpperCase() && physical && !event.shiftKey) return physical;
  // Caps Lock alone does not make "g" another key.
  if (modifierState(event, 'CapsLock') && !event.shiftKey) return lower;
  return key;
}

export function matchesStroke(stroke: Stroke, event: KeyInput, platform: Platform): boolean {
  const { ctrlKey: ctrl, metaKey: meta } = event;
  if (stroke.mod === 'primary') {
    if (platform === 'mac' ? !meta || ctrl : !ctrl || meta) return false;
  } else if (stroke.mod === 'either') {
    if (ctrl === meta) return false;
  } else if (ctrl || meta) {
    return false;
  }
  // AltGr types symbols on many layouts; Alt otherwise makes another shortcut.
  if (event.altKey && !modifierState(event, 'AltGraph')) return false;
  if (stroke.mod && event.shiftKey !== !!stroke.shift) return false;
  return keyName(event, stroke.mod !== undefined) === stroke.key;
}

const TEXTLESS_INPUTS = new Set([
  'button',
  'checkbox',
  'color',
  'file',
  'hidden',
  'image',
  'radio',
  'range',
  'reset',
  'submit',
]);
const TEXT_ROLES = new Set(['textbox', 'searchbox', 'combobox', 'spinbutton']);
// Widgets that read typed letters themselves (type-ahead in menus, lists and trees).
const LETTER_WIDGETS = '[role="menu"],[role="menubar"],[role="listbox"],[role="tree"],[role="treegrid"]';

// Whether keys typed here belong to the element: text fields, editable content and widgets with
// type-ahead.
export function isTextField(element: Element | null): boolean {
  if (!element || typeof element.closest !== 'function') return false;
  const tag = element.tagName;
  if (tag === 'INPUT') return !TEXTLESS_INPUTS.has((element as HTMLInputElement).type);
  if (tag === 'TEXTAREA' || tag === 'SELECT') return true;
  if ((element as HTMLElement).isContentEditable) return true;
  const role = element.getAttribute('role');
  if (role && TEXT_ROLES.has(role)) return true;
  return element.closest(LETTER_WIDGETS) !== null;
}

export function inModal(element: Element | null): boolean {
  return !!element?.closest?.('[aria-modal="true"],[role="alertdialog"]');
}

export interface KeyContext {
  inTextField: boolean;
  inModal: boolean;
}

// A plain key must not reach under a modal dialog: what it would act on is out of reach there.
function allowed(binding: Binding, context: KeyContext): boolean {
  if (context.inTextField && !binding.inTextFields) return false;
  if (context.inModal && binding.strokes[0]?.mod === undefined) return false;
  return true;
}

export interface Bound<T> {
  binding: Binding;
  target: T;
}

export type Reading<T> = { fired: T } | { pending: readonly T[] } | null;

// Follows key presses against a table: a chord fires at once; the first key of a sequence waits
// for the second, which must come within SEQUENCE_MS.
export class KeyReader<T> {
  readonly #bound: readonly Bound<T>[];
  readonly #platform: Platform;
  #pending: { candidates: readonly Bound<T>[]; at: number } | null = null;

  constructor(bound: readonly Bound<T>[], platform: Platform) {
    this.#bound = bound;
    this.#platform = platform;
  }

  get waiting(): boolean {
    return this.#pending !== null;
  }

  reset(): void {
    this.#pending = null;
  }

  read(event: KeyInput, context: KeyContext): Reading<T> {
    if (event.isComposing || LONE_KEYS.has(event.key)) return null;
    const pending = this.#pending;
    this.#pending = null;
    if (pending && event.timeStamp - pending.at <= SEQUENCE_MS) {
      const second = pending.candidates.find(
        ({ binding }) =>
          allowed(binding, context) && matchesStroke(binding.strokes[1]!, event, this.#platform),
      );
      if (second) return { fired: second.target };
    }
    if (event.repeat) return null;
    for (const { binding, target } of this.#bound)
      if (
        binding.strokes.length === 1 &&
        allowed(binding, context) &&
        matchesStroke(binding.strokes[0]!, event, this.#platform)
      )
        return { fired: target };
    const starts = this.#bound.filter(
      ({ binding }) =>
        binding.strokes.length === 2 &&
        allowed(binding, context) &&
        matchesStroke(binding.strokes[0]!, event, this.#platform),
    );
    if (starts.length === 0) return null;
    this.#pending = { candidates: starts, at: event.timeStamp };
    return { pending: starts.map((start) => start.target) };
  }
}

const NAMED: Record<string, string> = {
  ArrowDown: '↓',
  ArrowUp: '↑',
  ArrowLeft: '←',
  ArrowRight: '→',
  Enter: 'Enter',
  Escape: 'Esc',
};

const SPOKEN: Record<string, string> = {
  ArrowDown: 'Down Arrow',
  ArrowUp: 'Up Arrow',
  Enter: 'Enter',
  Escape: 'Escape',
  '/': 'Slash',
  '?': 'Question mark',
};

// The key caps of a stroke as printed ("Ctrl", "K"; "⌘", "K"; "Ctrl", "Shift", "C"; "g").
export function keyCaps(stroke: Stroke, platform: Platform): string[] {
  const key = NAMED[stroke.key] ?? (stroke.mod ? stroke.key.toUpperCase() : stroke.key);
  if (!stroke.mod) return [key];
  const shift = stroke.shift ? [platform === 'mac' ? '⇧' : 'Shift'] : [];
  return [platform === 'mac' ? '⌘' : 'Ctrl', ...shift, key];
}

// The same for assistive technology ("Control K", "g then s").
export function spokenBinding(binding: Binding, platform: Platform): string {
  return binding.strokes
    .map((stroke) => {
      const key = SPOKEN[stroke.key] ?? (stroke.mod ? stroke.key.toUpperCase() : stroke.key);
      if (!stroke.mod) return key;
      return `${platform === 'mac' ? 'Command' : 'Control'} ${stroke.shift ? 'Shift ' : ''}${key}`;
    })
    .join(' then ');
}
