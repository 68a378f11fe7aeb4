import { describe, expect, it, vi } from 'vitest';
import { SidebarState, isToggleShortcut } from './state.svelte';

function makeSidebar(mobile: boolean) {
  let open = true;
  const state = new SidebarState({
    open: () => open,
    setOpen: (value) => (open = value),
    isMobile: () => mobile,
  });
  return state;
}

function keydown(init: KeyboardEventInit) {
  return new KeyboardEvent('keydown', { cancelable: true, ...init });
}

describe('the sidebar toggle shortcut', () => {
  it.each([
    [{ key: 'b', ctrlKey: true }, true],
    [{ key: 'b', metaKey: true }, true],
    [{ key: 'B', ctrlKey: true }, true],
    [{ key: 'b' }, false],
    [{ key: 'b', ctrlKey: true, shiftKey: true }, false],
    [{ key: 'b', ctrlKey: true, altKey: true }, false],
    [{ key: 'n', ctrlKey: true }, false],
  ])('%j toggles: %s', (init, toggles) => {
    expect(isToggleShortcut(keydown(init))).toBe(toggles);
  });
});

describe('SidebarState', () => {
  it('starts expanded and collapses to icons and back on a wide window', () => {
    const sidebar = makeSidebar(false);
    expect(sidebar.state).toBe('expanded');
    expect(sidebar.tooltipsEnabled).toBe(false);

    const event = keydown({ key: 'b', ctrlKey: true });
    sidebar.handleShortcutKeydown(event);
    expect(event.defaultPrevented).toBe(true);
    expect(sidebar.state).toBe('collapsed');
    expect(sidebar.tooltipsEnabled).toBe(true);

    sidebar.toggle();
    expect(sidebar.state).toBe('expanded');
  });

  it('opens and closes the sheet on a narrow window and keeps the desktop state', () => {
    const sidebar = makeSidebar(true);
    sidebar.toggle();
    expect(sidebar.openMobile).toBe(true);
    expect(sidebar.state).toBe('expanded');
    sidebar.handleShortcutKeydown(keydown({ key: 'b', metaKey: true }));
    expect(sidebar.openMobile).toBe(false);
  });

  it('shows no tooltips on a narrow window, even when collapsed', () => {
    const sidebar = makeSidebar(true);
    sidebar.setOpen(false);
    expect(sidebar.state).toBe('collapsed');
    expect(sidebar.tooltipsEnabled).toBe(false);
  });

  it('leaves other keys alone', () => {
    const sidebar = makeSidebar(false);
    const setOpen = vi.spyOn(sidebar, 'setOpen');
    const event = keydown({ key: 'k', ctrlKey: true });
    sidebar.handleShortcutKeydown(event);
    expect(event.defaultPrevented).toBe(false);
    expect(setOpen).not.toHaveBeenCalled();
    expect(sidebar.state).toBe('expanded');
  });
});
