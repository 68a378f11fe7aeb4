// The chat's own keys: Esc stops a reply, Control (Command on macOS) with Shift and C copies the
// last reply. Neither fires under a dialog; the copy key leaves other text fields alone.

export type ChatKey = 'stop' | 'copy-last-reply';

function isMac(): boolean {
  const nav = globalThis.navigator;
  return /Mac|iPhone|iPad|iPod/.test(`${nav?.platform ?? ''} ${nav?.userAgent ?? ''}`);
}

function inDialog(target: Element | null): boolean {
  return !!target?.closest?.('[aria-modal="true"],[role="dialog"],[role="alertdialog"]');
}

function inOtherField(target: Element | null): boolean {
  if (!target?.closest) return false;
  const field = target.closest(
    'input,textarea,select,[contenteditable="true"],[role="textbox"],[role="combobox"]',
  );
  return field !== null && field.getAttribute('aria-label') !== 'Message to Velis';
}

export function chatKey(event: KeyboardEvent, mac: boolean = isMac()): ChatKey | null {
  if (event.defaultPrevented || event.isComposing) return null;
  const target = event.target instanceof Element ? event.target : null;
  if (inDialog(target)) return null;
  if (event.key === 'Escape' && !event.ctrlKey && !event.metaKey && !event.altKey && !event.shiftKey)
    return 'stop';
  const primary = mac ? event.metaKey && !event.ctrlKey : event.ctrlKey && !event.metaKey;
  const isC = event.key.toLowerCase() === 'c' || event.code === 'KeyC';
  if (primary && event.shiftKey && !event.altKey && isC && !inOtherField(target)) return 'copy-last-reply';
  return null;
}
