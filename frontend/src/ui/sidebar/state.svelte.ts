import { getContext, setContext } from 'svelte';
import { MediaQuery } from 'svelte/reactivity';
import { MOBILE_BREAKPOINT, SIDEBAR_KEYBOARD_SHORTCUT } from './constants';

export type SidebarExpansion = 'expanded' | 'collapsed';

type ShortcutEvent = Pick<KeyboardEvent, 'key' | 'metaKey' | 'ctrlKey' | 'altKey' | 'shiftKey'>;

// Command on macOS, Control elsewhere; either is accepted so the same key works in every browser.
export function isToggleShortcut(event: ShortcutEvent): boolean {
  return (
    (event.metaKey || event.ctrlKey) &&
    !event.altKey &&
    !event.shiftKey &&
    event.key.toLowerCase() === SIDEBAR_KEYBOARD_SHORTCUT
  );
}

export interface SidebarStateOptions {
  open: () => boolean;
  setOpen: (open: boolean) => void;
  isMobile?: () => boolean;
}

export class SidebarState {
  openMobile = $state(false);
  readonly #options: SidebarStateOptions;
  readonly #mobileQuery: MediaQuery | null;

  constructor(options: SidebarStateOptions) {
    this.#options = options;
    this.#mobileQuery = options.isMobile ? null : new MediaQuery(`max-width: ${MOBILE_BREAKPOINT - 1}px`);
  }

  get open(): boolean {
    return this.#options.open();
  }

  get isMobile(): boolean {
    return this.#options.isMobile ? this.#options.isMobile() : (this.#mobileQuery?.current ?? false);
  }

  get state(): SidebarExpansion {
    return this.open ? 'expanded' : 'collapsed';
  }

  // Menu tooltips stand in for the hidden labels, so they only matter on the icon strip.
  get tooltipsEnabled(): boolean {
    return this.state === 'collapsed' && !this.isMobile;
  }

  setOpen = (open: boolean): void => {
    this.#options.setOpen(open);
  };

  setOpenMobile = (open: boolean): void => {
    this.openMobile = open;
  };

  toggle = (): void => {
    if (this.isMobile) this.openMobile = !this.openMobile;
    else this.setOpen(!this.open);
  };

  handleShortcutKeydown = (event: KeyboardEvent): void => {
    if (!isToggleShortcut(event)) return;
    event.preventDefault();
    this.toggle();
  };
}

const SIDEBAR_CONTEXT = Symbol('sidebar');

export function setSidebar(options: SidebarStateOptions): SidebarState {
  return setContext(SIDEBAR_CONTEXT, new SidebarState(options));
}

export function useSidebar(): SidebarState {
  const sidebar = getContext<SidebarState | undefined>(SIDEBAR_CONTEXT);
  if (!sidebar) throw new Error('sidebar parts must be used inside SidebarProvider');
  return sidebar;
}
