import { derived, type Readable } from 'svelte/store';
import { pageStore } from './state';

// Which server the page talks to, and with which static token.
export interface ConnectionSettings {
  apiUrl: string;
  token?: string;
}

declare global {
  interface Window {
    // Defined by the host document; the shell or a server may fill it in.
    __HALVO_CONFIG__?: Partial<ConnectionSettings> | null;
  }
}

const tokenKey = 'halvo_token';
const apiUrlKey = 'halvo_api_url';

// Null until the saved settings are first read; a page reset reads them again.
const held = pageStore<ConnectionSettings | null>(() => null);
let current: ConnectionSettings | null = null;
held.subscribe((value) => (current = value));

// Storage can be unavailable (privacy modes, sandboxed frames); the page then simply keeps nothing.
// Views keep their own small settings through these too.
export function readKey(key: string): string | null {
  try {
    return localStorage.getItem(key);
  } catch {
    return null;
  }
}

export function writeKey(key: string, value: string): void {
  try {
    localStorage.setItem(key, value);
  } catch {
    // nothing to keep it in
  }
}

function removeKey(key: string): void {
  try {
    localStorage.removeItem(key);
  } catch {
    // nothing to remove it from
  }
}

// Settings are replaced, never merged, so copy only what is given.
function settingsFrom(value: Partial<ConnectionSettings>): ConnectionSettings {
  const settings: ConnectionSettings = { apiUrl: typeof value.apiUrl === 'string' ? value.apiUrl : '' };
  if (typeof value.token === 'string') settings.token = value.token;
  return settings;
}

// An injected object without a server and without a token carries no connection: treating it as
// one would hide the saved settings on every start.
function injectedConfig(): Partial<ConnectionSettings> | null {
  const injected = typeof window === 'undefined' ? null : window.__HALVO_CONFIG__;
  if (!injected || typeof injected !== 'object') return null;
  if (!injected.apiUrl && !injected.token) return null;
  return injected;
}

export function adoptConnection(settings?: ConnectionSettings): void {
  const given = settings ?? injectedConfig();
  if (!given) return;
  const adopted = settingsFrom(given);
  held.set(adopted);
  if (adopted.token) {
    writeKey(tokenKey, adopted.token);
    if (adopted.apiUrl) writeKey(apiUrlKey, adopted.apiUrl);
  }
}

function storedSettings(): ConnectionSettings | null {
  const token = readKey(tokenKey);
  const apiUrl = readKey(apiUrlKey);
  if (token === null && apiUrl === null) return null;
  const settings: ConnectionSettings = { apiUrl: apiUrl ?? '' };
  if (token !== null) settings.token = token;
  return settings;
}

export function getConnection(): ConnectionSettings {
  if (!current) {
    const stored = storedSettings();
    if (stored) held.set(stored);
  }
  return current ? { ...current } : { apiUrl: '' };
}

// The current settings as a store, for views that follow a switch of server.
export const connection: Readable<ConnectionSettings> = derived(held, () => getConnection());

export function saveConnection(settings: ConnectionSettings): void {
  const saved = settingsFrom(settings);
  held.set(saved);
  if (saved.token) writeKey(tokenKey, saved.token);
  else removeKey(tokenKey);
  if (saved.apiUrl) writeKey(apiUrlKey, saved.apiUrl);
  else removeKey(apiUrlKey);
}

export function forgetConnection(): void {
  held.set({ apiUrl: '' });
  removeKey(tokenKey);
  removeKey(apiUrlKey);
}

export function apiUrlFor(path: string): string {
  const { apiUrl } = getConnection();
  return apiUrl ? apiUrl + path : path;
}
