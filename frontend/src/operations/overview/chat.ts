// Interim until the chat store lands: the task list reads the server's sessions itself.
import { writable, type Readable } from 'svelte/store';
import { fetchSessions } from '../../foundation/api';
import type { ChatSession } from '../../foundation/records';

const list = writable<ChatSession[]>([]);
export const sessions: Readable<ChatSession[]> = { subscribe: list.subscribe };

export async function refreshSessions(): Promise<void> {
  list.set(await fetchSessions());
}

export function openSession(_id: string): void {}
export function newChat(): void {}
export function sendMessage(_text: string): void {}
