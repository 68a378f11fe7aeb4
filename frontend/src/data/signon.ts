// Single sign-on in the page: OpenID Connect authorization code with PKCE, the code and the
// refresh token exchanged at the Halvo server (never at the identity provider).
import { derived, type Readable } from 'svelte/store';
import { apiUrlFor, getConnection } from './connection';
import { onPageReset, pageStore } from './state';

export interface OidcConfig {
  issuer?: string;
  client_id: string;
  authorization_endpoint: string;
}

interface TokenReply {
  access_token?: unknown;
  refresh_token?: unknown;
  id_token?: unknown;
}

const ACCESS_KEY = 'oidc_access_token';
const REFRESH_KEY = 'oidc_refresh_token';
const USER_KEY = 'oidc_user';
const VERIFIER_KEY = 'oidc_pkce_verifier';
const STATE_KEY = 'oidc_state';

// The message by which startLogin tells the connect screen to hand sign-on to the shell.
export const DESKTOP_OIDC_PREFIX = 'DESKTOP_OIDC:';

// Leaving the page is the one step a unit test cannot let happen.
export const pageNavigation = {
  go(url: string): void {
    window.location.assign(url);
  },
};

function read(storage: () => Storage, key: string): string | null {
  try {
    return storage().getItem(key) || null;
  } catch {
    return null;
  }
}

function write(storage: () => Storage, key: string, value: string | null): void {
  try {
    if (value) storage().setItem(key, value);
    else storage().removeItem(key);
  } catch {
    // Storage refused (private mode, quota): the value lives in memory only.
  }
}

const session = () => window.sessionStorage;
const local = () => window.localStorage;

interface SignOnTokens {
  access: string | null;
  refresh: string | null;
  user: string | null;
}

// Read from storage at load and again on a page reset.
function storedTokens(): SignOnTokens {
  return {
    access: read(session, ACCESS_KEY),
    refresh: read(local, REFRESH_KEY),
    user: read(local, USER_KEY),
  };
}

const tokens = pageStore<SignOnTokens>(storedTokens);
let held!: SignOnTokens;
tokens.subscribe((value) => (held = value));

let config: OidcConfig | null = null;
let refreshing: Promise<string | null> | null = null;
onPageReset(() => {
  config = null;
  refreshing = null;
});

// The signed-in user's name, for the connect screen.
export const signedInUser: Readable<string | null> = derived(tokens, (value) => value.user);
export const signedOn: Readable<boolean> = derived(
  tokens,
  (value) => value.access !== null || value.refresh !== null,
);

export function getAccessToken(): string | null {
  return held.access;
}

export function currentUser(): string | null {
  return held.user;
}

export function hasTokens(): boolean {
  return held.access !== null || held.refresh !== null;
}

// The page is sent to this address, so a "javascript:" or other non-web address from the server
// would run or open something in the console's own origin.
function isUsableConfig(value: unknown): value is OidcConfig {
  if (typeof value !== 'object' || value === null) return false;
  const endpoint = (value as Record<string, unknown>).authorization_endpoint;
  if (typeof endpoint !== 'string') return false;
  try {
    const { protocol } = new URL(endpoint);
    return protocol === 'https:' || protocol === 'http:';
  } catch {
    return false;
  }
}

export async function loadOidcConfig(): Promise<OidcConfig | null> {
  try {
    const res = await fetch(apiUrlFor('/api/v1/auth/oidc-config'));
    if (!res.ok) return null;
    const body: unknown = await res.json();
    if (!isUsableConfig(body)) return null;
    config = body;
    return config;
  } catch {
    return null;
  }
}

async function heldOrLoadedConfig(): Promise<OidcConfig | null> {
  return config ?? (await loadOidcConfig());
}

export function base64Url(bytes: Uint8Array): string {
  let binary = '';
  for (const byte of bytes) binary += String.fromCharCode(byte);
  return btoa(binary).replace(/\+/g, '-').replace(/\//g, '_').replace(/=+$/, '');
}

export function randomString(byteCount: number): string {
  return base64Url(crypto.getRandomValues(new Uint8Array(byteCount)));
}

export async function pkceChallenge(verifier: string): Promise<string> {
  const digest = await crypto.subtle.digest('SHA-256', new TextEncoder().encode(verifier));
  return base64Url(new Uint8Array(digest));
}

function redirectUri(): string {
  return (window.location.origin + window.location.pathname).replace(/\/$/, '');
}

export async function startLogin(): Promise<void> {
  const cfg = await heldOrLoadedConfig();
  if (!cfg) throw new Error('OIDC not configured on server');

  const verifier = randomString(64);
  const challenge = await pkceChallenge(verifier);
  const state = randomString(32);
  write(session, VERIFIER_KEY, verifier);
  write(session, STATE_KEY, state);

  if (new URLSearchParams(window.location.search).has('desktop')) {
    throw new Error(DESKTOP_OIDC_PREFIX + (getConnection().apiUrl ?? ''));
  }

  const params = new URLSearchParams([
    ['response_type', 'code'],
    ['client_id', cfg.client_id ?? ''],
    ['redirect_uri', redirectUri()],
    ['code_challenge', challenge],
    ['code_challenge_method', 'S256'],
    ['state', state],
    ['scope', 'openid profile email'],
  ]);
  pageNavigation.go(cfg.authorization_endpoint.replace(/\/$/, '') + '/?' + params.toString());
}

async function postToken(body: Record<string, string>): Promise<TokenReply | null> {
  const res = await fetch(apiUrlFor('/api/v1/auth/oidc-token'), {
    method: 'POST',
    headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify(body),
  });
  if (!res.ok) return null;
  const reply: unknown = await res.json();
  if (typeof reply !== 'object' || reply === null) return null;
  const token = (reply as TokenReply).access_token;
  return typeof token === 'string' && token !== '' ? (reply as TokenReply) : null;
}

function storeTokens(reply: TokenReply): void {
  const access = reply.access_token as string;
  write(session, ACCESS_KEY, access);
  const refresh =
    typeof reply.refresh_token === 'string' && reply.refresh_token !== '' ? reply.refresh_token : null;
  if (refresh) write(local, REFRESH_KEY, refresh);
  tokens.update((value) => ({ ...value, access, refresh: refresh ?? value.refresh }));
}

export function userFromIdToken(idToken: string): string | null {
  try {
    const payload = idToken.split('.')[1];
    if (!payload) return null;
    const b64 = payload.replace(/-/g, '+').replace(/_/g, '/');
    const binary = atob(b64.padEnd(b64.length + ((4 - (b64.length % 4)) % 4), '='));
    const bytes = Uint8Array.from(binary, (c) => c.charCodeAt(0));
    const claims: unknown = JSON.parse(new TextDecoder('utf-8', { fatal: true }).decode(bytes));
    if (typeof claims !== 'object' || claims === null) return null;
    for (const key of ['preferred_username', 'email', 'sub']) {
      const value = (claims as Record<string, unknown>)[key];
      if (typeof value === 'string' && value !== '') return value;
    }
    return null;
  } catch {
    return null;
  }
}

export async function completeLogin(code: string, state: string): Promise<boolean> {
  const savedVerifier = read(session, VERIFIER_KEY);
  const savedState = read(session, STATE_KEY);
  write(session, VERIFIER_KEY, null);
  write(session, STATE_KEY, null);
  try {
    if (!savedVerifier || savedState !== state) return false;
    if (!(await heldOrLoadedConfig())) return false;
    const reply = await postToken({
      grant_type: 'authorization_code',
      code,
      code_verifier: savedVerifier,
      redirect_uri: redirectUri(),
    });
    if (!reply) return false;
    storeTokens(reply);
    if (typeof reply.id_token === 'string') {
      const name = userFromIdToken(reply.id_token);
      if (name) {
        write(local, USER_KEY, name);
        tokens.update((value) => ({ ...value, user: name }));
      }
    }
    return true;
  } catch {
    return false;
  }
}

export async function handleSignOnCallback(): Promise<boolean> {
  const params = new URLSearchParams(window.location.search);
  const code = params.get('code');
  const state = params.get('state');
  if (!code || !state) return false;

  const outcome = await completeLogin(code, state);

  // Read the address again: its hash may have moved while the exchange ran.
  const url = new URL(window.location.href);
  url.searchParams.delete('code');
  url.searchParams.delete('state');
  const search = url.searchParams.toString();
  window.history.replaceState(
    window.history.state,
    '',
    url.pathname + (search ? '?' + search : '') + url.hash,
  );
  return outcome;
}

function clearTokens(): void {
  tokens.set({ access: null, refresh: null, user: null });
  write(session, ACCESS_KEY, null);
  write(local, REFRESH_KEY, null);
  write(local, USER_KEY, null);
}

async function runRefresh(token: string): Promise<string | null> {
  if (!(await heldOrLoadedConfig())) return null;
  let reply: TokenReply | null;
  try {
    reply = await postToken({ grant_type: 'refresh_token', refresh_token: token });
  } catch (e) {
    // No answer at all says nothing about the refresh token: keep it for the next start.
    if (e instanceof TypeError) return null;
    reply = null;
  }
  // A sign-out while the request ran wins: its answer must neither bring the tokens back nor
  // clear a sign-on made since.
  if (held.refresh !== token) return null;
  if (!reply) {
    clearTokens();
    return null;
  }
  storeTokens(reply);
  return held.access;
}

export function refreshAccessToken(): Promise<string | null> {
  if (refreshing) return refreshing;
  if (!held.refresh) return Promise.resolve(null);
  const pending = runRefresh(held.refresh).finally(() => {
    if (refreshing === pending) refreshing = null;
  });
  refreshing = pending;
  return pending;
}

export async function ensureSignedIn(): Promise<boolean> {
  if (held.access) return true;
  if (held.refresh) return (await refreshAccessToken()) !== null;
  return false;
}

export function signOut(): void {
  clearTokens();
}
