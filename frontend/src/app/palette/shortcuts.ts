import type { Binding, Bound, Stroke } from './keys';
import { PALETTE_VIEWS, type PaletteView } from './views';

// The one table of the console's keys: the binder reads it and the shortcut sheet prints it, so
// the two never disagree. The shell's menus hold Control with H, Q, W, Z, X, C, V, A, 0, +, - and
// M, and F11; text fields keep their editing keys; none of them is taken here. The keys of tables,
// the ledger and the chat are listed here too, so the sheet shows them and a test keeps the frame's
// keys off them; the views bind them on what they show.

export type Section = 'General' | 'Go to' | 'In tables' | 'In the ledger' | 'In the chat' | 'In the palette';

export const SECTIONS: readonly Section[] = [
  'General',
  'Go to',
  'In tables',
  'In the ledger',
  'In the chat',
  'In the palette',
];

export type Command =
  | { kind: 'palette' }
  | { kind: 'help' }
  | { kind: 'sidebar' }
  | { kind: 'go'; view: string }
  | { kind: 'next' }
  | { kind: 'previous' }
  | { kind: 'choose' }
  | { kind: 'close' }
  // A view's own key: the view reads it, the frame never does.
  | { kind: 'view'; name: string };

export interface Shortcut {
  id: string;
  label: string;
  // A shorter name where the context says the rest ("Signals" after "g then").
  short?: string;
  section: Section;
  // Page keys are read over the whole console, palette keys only in the palette's field, and view
  // keys by the view that shows what they act on.
  scope: 'page' | 'palette' | 'view';
  bindings: readonly Binding[];
  command: Command;
}

// "g" and then a letter goes to a view.
const GO_TO: ReadonlyArray<[string, string]> = [
  ['o', 'overview'],
  ['k', 'kb'],
  ['p', 'ops'],
  ['s', 'signals'],
  ['n', 'knowledge'],
  ['l', 'learning'],
  ['c', 'chat'],
];

export function shortcutTable(views: readonly PaletteView[]): Shortcut[] {
  const general: Shortcut[] = [
    {
      id: 'palette',
      label: 'Open the command palette',
      section: 'General',
      scope: 'page',
      bindings: [
        { strokes: [{ key: 'k', mod: 'primary' }], inTextFields: true },
        { strokes: [{ key: '/' }] },
      ],
      command: { kind: 'palette' },
    },
    {
      id: 'help',
      label: 'Show keyboard shortcuts',
      section: 'General',
      scope: 'page',
      bindings: [{ strokes: [{ key: '?' }] }],
      command: { kind: 'help' },
    },
    {
      id: 'sidebar',
      label: 'Toggle sidebar',
      section: 'General',
      scope: 'page',
      bindings: [{ strokes: [{ key: 'b', mod: 'either' }] }],
      command: { kind: 'sidebar' },
    },
  ];
  const goTo: Shortcut[] = [];
  for (const [key, id] of GO_TO) {
    const view = views.find((candidate) => candidate.id === id);
    if (!view) continue;
    goTo.push({
      id: `go-${id}`,
      label: `Go to ${view.label}`,
      short: view.label,
      section: 'Go to',
      scope: 'page',
      bindings: [{ strokes: [{ key: 'g' }, { key }] }],
      command: { kind: 'go', view: id },
    });
  }
  const palette: Shortcut[] = [
    paletteKey('next', 'Next result', 'ArrowDown'),
    paletteKey('previous', 'Previous result', 'ArrowUp'),
    paletteKey('choose', 'Open the result', 'Enter'),
    paletteKey('close', 'Close and return to where you were', 'Escape'),
  ];
  return [...general, ...goTo, ...VIEW_KEYS, ...palette];
}

function viewKey(
  section: Section,
  name: string,
  label: string,
  strokes: Stroke[],
  inTextFields = false,
): Shortcut {
  return {
    id: `${section === 'In tables' ? 'table' : section === 'In the ledger' ? 'ledger' : 'chat'}-${name}`,
    label,
    section,
    scope: 'view',
    bindings: [{ strokes, ...(inTextFields ? { inTextFields } : {}) }],
    command: { kind: 'view', name },
  };
}

// Rows of the signal and ledger tables take the focus; the keys act on the row that has it.
const VIEW_KEYS: readonly Shortcut[] = [
  viewKey('In tables', 'next', 'Move to the next row', [{ key: 'j' }]),
  viewKey('In tables', 'previous', 'Move to the previous row', [{ key: 'k' }]),
  viewKey('In tables', 'open', 'Open the row', [{ key: 'Enter' }]),
  viewKey('In tables', 'ack', 'Acknowledge the signal', [{ key: 'a' }]),
  viewKey('In tables', 'mute', 'Mute the signal for 1h', [{ key: 'm' }]),
  viewKey('In tables', 'resolve', 'Resolve the signal', [{ key: 'r' }]),
  viewKey('In the ledger', 'approve', 'Approve the approval', [{ key: 'a' }]),
  viewKey('In the ledger', 'deny', 'Deny the approval', [{ key: 'd' }]),
  viewKey('In the chat', 'stop', 'Stop the reply', [{ key: 'Escape' }], true),
  viewKey(
    'In the chat',
    'recall',
    'Recall the last prompt, in an empty message field',
    [{ key: 'ArrowUp' }],
    true,
  ),
  viewKey('In the chat', 'copy', 'Copy the last reply', [{ key: 'c', mod: 'primary', shift: true }], true),
];

function paletteKey(kind: 'next' | 'previous' | 'choose' | 'close', label: string, key: string): Shortcut {
  return {
    id: `palette-${kind}`,
    label,
    section: 'In the palette',
    scope: 'palette',
    bindings: [{ strokes: [{ key }], inTextFields: true }],
    command: { kind },
  };
}

export const SHORTCUTS: readonly Shortcut[] = shortcutTable(PALETTE_VIEWS);

// The bindings of one scope, for a KeyReader.
export function boundIn(table: readonly Shortcut[], scope: Shortcut['scope']): Bound<Shortcut>[] {
  return table
    .filter((shortcut) => shortcut.scope === scope)
    .flatMap((shortcut) => shortcut.bindings.map((binding) => ({ binding, target: shortcut })));
}
