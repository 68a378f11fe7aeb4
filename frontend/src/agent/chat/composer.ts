import { writable } from 'svelte/store';

// Text handed to the message field from elsewhere in the chat (Edit on a sent message): the field
// takes it, puts the caret at its end and takes the focus.
export const composed = writable<{ text: string } | null>(null);

export function compose(text: string): void {
  composed.set({ text });
}
