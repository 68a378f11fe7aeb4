import { getAccessToken, hasTokens } from './signon';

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

let current: ConnectionSettings | null = null;

// Storage can be unavailable (privacy modes, sandboxed frames); the page then simply keeps nothing.
function readKey(key: string): string | null {
  try {
    return localStorage.getItem(key);
  } catch {
    return null;
  }
}

function writeKey(key: string, value: string): void {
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
  current = settingsFrom(given);
  if (current.token) {
    writeKey(tokenKey, current.token);
    if (current.apiUrl) writeKey(apiUrlKey, current.apiUrl);
  }
}

export function getConnection(): ConnectionSettings {
  if (!current) {
    const token = readKey(tokenKey);
    const apiUrl = readKey(apiUrlKey);
    if (token !== null || apiUrl !== null) {
      current = { apiUrl: apiUrl ?? '' };
      if (token !== null) current.token = token;
    }
  }
  return current ? { ...current } : { apiUrl: '' };
}

export function saveConnection(settings: ConnectionSettings): void {
  current = settingsFrom(settings);
  if (current.token) writeKey(tokenKey, current.token);
  else removeKey(tokenKey);
  if (current.apiUrl) writeKey(apiUrlKey, current.apiUrl);
  else removeKey(apiUrlKey);
}

export function forgetConnection(): void {
  current = { apiUrl: '' };
  removeKey(tokenKey);
  removeKey(apiUrlKey);
}

export function isConfigured(): boolean {
  return Boolean(getConnection().token) || hasTokens();
}

export function apiUrlFor(path: string): string {
  const { apiUrl } = getConnection();
  return apiUrl ? apiUrl + path : path;
}

function bearerToken(): string | null {
  const access = getAccessToken();
  if (access) return access;
  return getConnection().token || null;
}

export function authHeader(): string | null {
  const token = bearerToken();
  return token ? `Bearer ${token}` : null;
}

export function apiFetch(path: string, options: RequestInit = {}): Promise<Response> {
  const headers = new Headers({ 'Content-Type': 'application/json' });
  new Headers(options.headers).forEach((value, name) => headers.set(name, value));
  const auth = authHeader();
  if (auth) headers.set('Authorization', auth);
  return fetch(apiUrlFor(path), { ...options, headers });
}

// For connections that cannot carry headers, such as the live event stream.
export function streamUrl(path: string): string {
  const url = apiUrlFor(path);
  const token = bearerToken();
  if (!token) return url;
  return `${url}${url.includes('?') ? '&' : '?'}token=${encodeURIComponent(token)}`;
}

// Only for tests: back to the state of a freshly loaded page.
export function resetConnectionForTests(): void {
  current = null;
}
