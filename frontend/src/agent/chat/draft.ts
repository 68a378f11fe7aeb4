// What the operator was writing, per conversation, for as long as the tab lives: moving to another
// session or reloading the page keeps it.
const prefix = 'halvo-chat-draft:';

function keyOf(session: string | null): string {
  return `${prefix}${session ?? 'new'}`;
}

export function readDraft(session: string | null): string {
  try {
    return sessionStorage.getItem(keyOf(session)) ?? '';
  } catch {
    return '';
  }
}

export function writeDraft(session: string | null, text: string): void {
  try {
    if (text) sessionStorage.setItem(keyOf(session), text);
    else sessionStorage.removeItem(keyOf(session));
  } catch {
    // Without storage the draft lasts as long as the field.
  }
}
