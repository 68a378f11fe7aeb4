import Keyboard from '@lucide/svelte/icons/keyboard';
import MessageSquare from '@lucide/svelte/icons/message-square';
import PanelLeft from '@lucide/svelte/icons/panel-left';
import PanelRight from '@lucide/svelte/icons/panel-right';
import Plus from '@lucide/svelte/icons/plus';
import Settings from '@lucide/svelte/icons/settings';
import Zap from '@lucide/svelte/icons/zap';
import type { ChatSession } from '../../data/records';
import type { PaletteAction } from '../../ui/commands';
import type { IndexedEntity } from './entityIndex';
import { prepare, type Prepared } from './match';
import type { Candidate } from './results';
import type { Command } from './shortcuts';
import type { PaletteView } from './views';

export interface ActionEntry extends Candidate {
  kind: 'action';
  id: string;
  label: string;
  detail?: string;
  icon: NonNullable<PaletteAction['icon']>;
  run: () => void;
  // A choice worth offering again under "Recent"; a view's actions depend on what it shows.
  lasting: boolean;
  // The action opens a dialog of its own, which takes the focus.
  opensDialog?: boolean;
  // The table's keys for the same thing, shown as a hint.
  command?: Command;
  // Why it cannot be done now (the link is down); it is listed, and choosing it does nothing.
  disabled?: string;
}

export interface SessionEntry extends Candidate {
  kind: 'session';
  id: string;
  label: string;
  detail?: string;
  icon: ActionEntry['icon'];
}

// A signal or an approval, opened highlighted in its view.
export interface SignalEntry extends Candidate {
  kind: 'signal';
  id: string;
  label: string;
  severity: string;
  state: string;
}

export interface ApprovalEntry extends Candidate {
  kind: 'approval';
  id: string;
  label: string;
  risk: string;
  status: string;
}

// A typed slug ("host:web-01-s120"): the entity page fetches it, whether the palette's list holds it
// or not.
export interface SlugEntry extends Candidate {
  kind: 'slug';
  slug: string;
}

export type PaletteEntry =
  PaletteView | IndexedEntity | ActionEntry | SessionEntry | SlugEntry | SignalEntry | ApprovalEntry;

// Entity slugs are a type, a colon and a name without spaces; the name may hold more colons and
// slashes ("disk:nas-01:bay1", "dataset:tank/backups").
const SLUG = /^[a-z][a-z0-9_-]*:[^\s:][^\s]*$/i;

export function slugEntry(query: string): SlugEntry | null {
  const slug = query.trim();
  if (!SLUG.test(slug)) return null;
  return { kind: 'slug', key: `entity:${slug}`, fields: [prepare(slug)], slug };
}

function fieldsOf(...texts: Array<string | undefined>): Prepared[] {
  return texts.filter((text): text is string => !!text).map(prepare);
}

export interface FrameHandlers {
  newTask: () => void;
  connection: () => void;
  toggleSidebar: () => void;
  openChatDrawer: () => void;
  showShortcuts: () => void;
}

// What the frame itself offers wherever the operator is.
export function frameActions(handlers: FrameHandlers): ActionEntry[] {
  const action = (
    id: string,
    label: string,
    icon: ActionEntry['icon'],
    run: () => void,
    { keywords, ...extra }: Pick<ActionEntry, 'opensDialog' | 'command'> & { keywords?: string } = {},
  ): ActionEntry => ({
    kind: 'action',
    key: `action:${id}`,
    fields: fieldsOf(label, keywords),
    id,
    label,
    icon,
    run,
    lasting: true,
    ...extra,
  });
  return [
    action('new-task', 'New task', Plus, handlers.newTask, { keywords: 'chat conversation velis' }),
    action('connection', 'Connection', Settings, handlers.connection, {
      keywords: 'server settings token sign in',
      opensDialog: true,
    }),
    action('toggle-sidebar', 'Toggle sidebar', PanelLeft, handlers.toggleSidebar, {
      command: { kind: 'sidebar' },
    }),
    action('chat-drawer', 'Open chat drawer', PanelRight, handlers.openChatDrawer, {
      keywords: 'velis conversation',
      opensDialog: true,
    }),
    action('shortcuts', 'Keyboard shortcuts', Keyboard, handlers.showShortcuts, {
      keywords: 'keys help',
      opensDialog: true,
      command: { kind: 'help' },
    }),
  ];
}

// A view's own actions, found by their label, what they act on and their keywords.
export function viewActionEntries(actions: readonly PaletteAction[]): ActionEntry[] {
  return actions.map((action) => ({
    kind: 'action',
    key: `action:view:${action.id}`,
    fields: fieldsOf(action.label, action.detail, action.keywords),
    id: action.id,
    label: action.label,
    ...(action.detail ? { detail: action.detail } : {}),
    icon: action.icon ?? Zap,
    run: action.run,
    lasting: false,
  }));
}

// The conversations with Velis, found by title and goal. One the server has not named yet goes by
// its goal.
export function sessionEntries(sessions: readonly ChatSession[]): SessionEntry[] {
  return sessions.map((session) => {
    const title = session.title?.trim() || undefined;
    const goal = session.goal?.trim() || undefined;
    return {
      kind: 'session',
      key: `session:${session.id}`,
      fields: fieldsOf(title, goal),
      id: session.id,
      label: title ?? goal ?? 'Untitled session',
      ...(title && goal ? { detail: goal } : {}),
      icon: MessageSquare,
    };
  });
}
