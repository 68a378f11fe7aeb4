import { createHash } from 'node:crypto';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { saveConnection } from './connection';
import { resetPageState } from './state';
import {
  completeLogin,
  currentUser,
  ensureSignedIn,
  getAccessToken,
  handleSignOnCallback,
  hasTokens,
  pageNavigation,
  refreshAccessToken,
  signOut,
  startLogin,
  userFromIdToken,
} from './signon';

const oidcConfig = {
  issuer: 'http://idp.test',
  client_id: 'halvo-console',
  authorization_endpoint: 'http://idp.test/authorize/',
};

type Reply = { status: number; body?: unknown } | 'network-error';
interface Call {
  url: string;
  method: string;
  body: unknown;
  headers: Headers;
}

// A stand-in for the Halvo server's two sign-on endpoints.
function fakeServer(replies: { config?: Reply; token?: Reply | (() => Promise<Reply>) } = {}) {
  const calls: Call[] = [];
  const fetchFn = vi.fn(async (input: RequestInfo | URL, init: RequestInit = {}) => {
    const url = String(input);
    calls.push({
      url,
      method: init.method ?? 'GET',
      body: init.body ? JSON.parse(String(init.body)) : undefined,
      headers: new Headers(init.headers),
    });
    let reply: Reply;
    if (url.endsWith('/api/v1/auth/oidc-config')) reply = replies.config ?? { status: 200, body: oidcConfig };
    else if (url.endsWith('/api/v1/auth/oidc-token')) {
      const token = replies.token ?? { status: 200, body: { access_token: 'access-1' } };
      reply = typeof token === 'function' ? await token() : token;
    } else reply = { status: 404 };
    if (reply === 'network-error') throw new TypeError('Failed to fetch');
    return new Response(reply.body === undefined ? '' : JSON.stringify(reply.body), { status: reply.status });
  });
  vi.stubGlobal('fetch', fetchFn);
  return { calls, tokenCalls: () => calls.filter((c) => c.url.endsWith('/oidc-token')) };
}

function idToken(claims: unknown): string {
  const payload = Buffer.from(JSON.stringify(claims)).toString('base64url');
  return `eyJhbGciOiJSUzI1NiJ9.${payload}.signature`;
}

function setAddress(pathAndQuery: string) {
  window.history.replaceState(null, '', pathAndQuery);
}

function pendingSignIn(state = 'state-1', verifier = 'verifier-1') {
  sessionStorage.setItem('oidc_pkce_verifier', verifier);
  sessionStorage.setItem('oidc_state', state);
}

beforeEach(() => {
  localStorage.clear();
  sessionStorage.clear();
  setAddress('/');
  resetPageState();
  saveConnection({ apiUrl: 'http://halvo.test' });
});

afterEach(() => {
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
});

describe('startLogin', () => {
  it('sends the browser to the provider with a PKCE challenge of the saved verifier', async () => {
    const server = fakeServer();
    const go = vi.spyOn(pageNavigation, 'go').mockImplementation(() => {});
    setAddress('/console/');

    await startLogin();

    expect(server.calls[0]!.url).toBe('http://halvo.test/api/v1/auth/oidc-config');
    expect(server.calls[0]!.headers.has('Authorization')).toBe(false);
    const target = new URL(go.mock.calls[0]![0]);
    expect(target.origin + target.pathname).toBe('http://idp.test/authorize/');
    expect([...target.searchParams.keys()]).toEqual([
      'response_type',
      'client_id',
      'redirect_uri',
      'code_challenge',
      'code_challenge_method',
      'state',
      'scope',
    ]);
    const verifier = sessionStorage.getItem('oidc_pkce_verifier')!;
    const state = sessionStorage.getItem('oidc_state')!;
    expect(verifier).toMatch(/^[A-Za-z0-9_-]{86}$/);
    expect(state).toMatch(/^[A-Za-z0-9_-]{43}$/);
    const p = target.searchParams;
    expect(p.get('code_challenge')).toBe(createHash('sha256').update(verifier).digest('base64url'));
    expect(p.get('code_challenge_method')).toBe('S256');
    expect(p.get('state')).toBe(state);
    expect(p.get('client_id')).toBe('halvo-console');
    expect(p.get('redirect_uri')).toBe(`${window.location.origin}/console`);
    expect(p.get('scope')).toBe('openid profile email');
  });

  it.each<[string, Reply]>([
    ['refused', { status: 404 }],
    ['unreachable', 'network-error'],
    ['not JSON', { status: 200 }],
    ['without an endpoint', { status: 200, body: { client_id: 'c' } }],
    [
      'a script address',
      { status: 200, body: { ...oidcConfig, authorization_endpoint: 'javascript:alert(1)' } },
    ],
  ])('fails when the sign-on configuration is %s, and asks again next time', async (_name, config) => {
    const server = fakeServer({ config });
    const go = vi.spyOn(pageNavigation, 'go').mockImplementation(() => {});
    await expect(startLogin()).rejects.toThrow('OIDC not configured on server');
    await expect(startLogin()).rejects.toThrow('OIDC not configured on server');
    expect(server.calls).toHaveLength(2);
    expect(go).not.toHaveBeenCalled();
  });

  it('hands sign-on to the shell when the page runs inside it', async () => {
    fakeServer();
    const go = vi.spyOn(pageNavigation, 'go').mockImplementation(() => {});
    setAddress('/?desktop=1');
    await expect(startLogin()).rejects.toThrow(/^DESKTOP_OIDC:http:\/\/halvo\.test$/);
    expect(go).not.toHaveBeenCalled();
  });
});

describe('handleSignOnCallback', () => {
  it('exchanges the code, keeps the tokens and the user, and cleans the address', async () => {
    const server = fakeServer({
      token: {
        status: 200,
        body: {
          access_token: 'access-1',
          refresh_token: 'refresh-1',
          id_token: idToken({ preferred_username: 'ada' }),
        },
      },
    });
    pendingSignIn();
    setAddress('/?desktop=0&code=the-code&state=state-1#/ops');

    expect(await handleSignOnCallback()).toBe(true);

    const [exchange] = server.tokenCalls();
    expect(exchange!.url).toBe('http://halvo.test/api/v1/auth/oidc-token');
    expect(exchange!.headers.get('Content-Type')).toBe('application/json');
    expect(exchange!.headers.has('Authorization')).toBe(false);
    expect(Object.entries(exchange!.body as object)).toEqual([
      ['grant_type', 'authorization_code'],
      ['code', 'the-code'],
      ['code_verifier', 'verifier-1'],
      ['redirect_uri', window.location.origin],
    ]);
    expect(getAccessToken()).toBe('access-1');
    expect(currentUser()).toBe('ada');
    expect(sessionStorage.getItem('oidc_access_token')).toBe('access-1');
    expect(localStorage.getItem('oidc_refresh_token')).toBe('refresh-1');
    expect(localStorage.getItem('oidc_user')).toBe('ada');
    expect(window.location.search + window.location.hash).toBe('?desktop=0#/ops');
  });

  it('exchanges nothing for a foreign state, cleans the address and does not retry on reload', async () => {
    const server = fakeServer();
    pendingSignIn('mine');
    setAddress('/?code=c&state=theirs');

    expect(await handleSignOnCallback()).toBe(false);
    expect(server.tokenCalls()).toHaveLength(0);
    expect(window.location.search).toBe('');
    expect(sessionStorage.getItem('oidc_pkce_verifier')).toBeNull();
    expect(sessionStorage.getItem('oidc_state')).toBeNull();

    // The same callback address again (a reload) finds no verifier.
    setAddress('/?code=c&state=mine');
    expect(await handleSignOnCallback()).toBe(false);
    expect(server.tokenCalls()).toHaveLength(0);
    expect(hasTokens()).toBe(false);
  });

  it.each([
    ['a code without a state', '/?code=c'],
    ['an empty state', '/?code=c&state='],
    ['no callback at all', '/?desktop=1'],
  ])('leaves the address untouched for %s', async (_name, address) => {
    const server = fakeServer();
    pendingSignIn();
    setAddress(address);
    expect(await handleSignOnCallback()).toBe(false);
    expect(window.location.pathname + window.location.search).toBe(address);
    expect(server.calls).toHaveLength(0);
    expect(sessionStorage.getItem('oidc_pkce_verifier')).toBe('verifier-1');
  });

  it.each<[string, Reply]>([
    ['refused', { status: 400, body: { error: 'invalid_grant' } }],
    ['without access_token', { status: 200, body: { refresh_token: 'r' } }],
    ['not JSON', { status: 200 }],
    ['unreachable', 'network-error'],
  ])('stores nothing when the exchange is %s', async (_name, reply) => {
    fakeServer({ token: reply });
    pendingSignIn();
    setAddress('/?code=c&state=state-1');
    expect(await handleSignOnCallback()).toBe(false);
    expect(hasTokens()).toBe(false);
    expect(sessionStorage.getItem('oidc_access_token')).toBeNull();
    expect(window.location.search).toBe('');
  });

  it('keeps the earlier refresh token when the reply brings none', async () => {
    fakeServer({ token: { status: 200, body: { access_token: 'access-2' } } });
    localStorage.setItem('oidc_refresh_token', 'refresh-old');
    resetPageState();
    pendingSignIn();
    expect(await completeLogin('c', 'state-1')).toBe(true);
    expect(localStorage.getItem('oidc_refresh_token')).toBe('refresh-old');
    expect(getAccessToken()).toBe('access-2');
  });
});

describe('userFromIdToken', () => {
  const unpadded = (text: string) => Buffer.from(text).toString('base64url');
  it.each<[string, string, string | null]>([
    ['preferred_username first', idToken({ preferred_username: 'ada', email: 'a@x', sub: '1' }), 'ada'],
    ['email when the username is empty', idToken({ preferred_username: '', email: 'ada@lab' }), 'ada@lab'],
    ['sub as the last resort', idToken({ sub: 'user-7' }), 'user-7'],
    ['none of the three', idToken({ name: 'Ada' }), null],
    // "?>?" and "~~~" encode to "Pz4_" and "fn5-" in the URL-safe alphabet.
    ['URL-safe characters', `h.${unpadded(JSON.stringify({ preferred_username: '?>?~~~' }))}.s`, '?>?~~~'],
    ['UTF-8 names', idToken({ preferred_username: 'Zoë Ørsted' }), 'Zoë Ørsted'],
    ['a payload that is not JSON', `h.${unpadded('not json')}.s`, null],
    ['a payload that is JSON but no object', `h.${unpadded('"ada"')}.s`, null],
    ['a token with one part', 'onlyonepart', null],
  ])('%s', (_name, token, expected) => {
    expect(userFromIdToken(token)).toBe(expected);
  });
});

describe('refresh and sign-out', () => {
  beforeEach(() => {
    localStorage.setItem('oidc_refresh_token', 'refresh-1');
    localStorage.setItem('oidc_user', 'ada');
    resetPageState();
  });

  it('shares one refresh request between callers and restores the sign-on', async () => {
    let answer: ((reply: Reply) => void) | null = null;
    const later: Reply = { status: 200, body: { access_token: 'access-later' } };
    const server = fakeServer({
      token: () => (answer ? Promise.resolve(later) : new Promise((r) => (answer = r))),
    });

    const first = refreshAccessToken();
    const second = ensureSignedIn();
    await vi.waitFor(() => expect(server.tokenCalls()).toHaveLength(1));
    answer!({ status: 200, body: { access_token: 'access-new', refresh_token: 'refresh-2' } });

    expect(await first).toBe('access-new');
    expect(await second).toBe(true);
    expect(server.tokenCalls()).toHaveLength(1);
    expect(server.tokenCalls()[0]!.body).toEqual({ grant_type: 'refresh_token', refresh_token: 'refresh-1' });
    expect(sessionStorage.getItem('oidc_access_token')).toBe('access-new');
    expect(localStorage.getItem('oidc_refresh_token')).toBe('refresh-2');

    // Once it has ended, a later refresh is a request of its own.
    await refreshAccessToken();
    expect(server.tokenCalls()).toHaveLength(2);
  });

  it('removes every token and the user when the refresh is refused', async () => {
    fakeServer({ token: { status: 401 } });
    expect(await ensureSignedIn()).toBe(false);
    expect(hasTokens()).toBe(false);
    expect(currentUser()).toBeNull();
    expect(localStorage.getItem('oidc_refresh_token')).toBeNull();
    expect(localStorage.getItem('oidc_user')).toBeNull();
  });

  it('keeps the refresh token when the server cannot be reached', async () => {
    fakeServer({ token: 'network-error' });
    expect(await refreshAccessToken()).toBeNull();
    expect(hasTokens()).toBe(true);
    expect(localStorage.getItem('oidc_refresh_token')).toBe('refresh-1');
  });

  it('stays signed out when a refresh answers after a sign-out', async () => {
    let answer: ((reply: Reply) => void) | null = null;
    fakeServer({ token: () => new Promise((r) => (answer = r)) });
    const refreshed = ensureSignedIn();
    await vi.waitFor(() => expect(answer).not.toBeNull());
    signOut();
    answer!({ status: 200, body: { access_token: 'access-late', refresh_token: 'refresh-late' } });

    expect(await refreshed).toBe(false);
    expect(hasTokens()).toBe(false);
    expect(getAccessToken()).toBeNull();
    expect(sessionStorage.getItem('oidc_access_token')).toBeNull();
    expect(localStorage.getItem('oidc_refresh_token')).toBeNull();
  });

  it('is signed in without a request while an access token is held, and not at all without tokens', async () => {
    const server = fakeServer();
    sessionStorage.setItem('oidc_access_token', 'access-held');
    resetPageState();
    expect(await ensureSignedIn()).toBe(true);

    signOut();
    expect(await ensureSignedIn()).toBe(false);
    expect(server.calls).toHaveLength(0);
    expect(currentUser()).toBeNull();
    for (const key of ['oidc_refresh_token', 'oidc_user']) expect(localStorage.getItem(key)).toBeNull();
    expect(sessionStorage.getItem('oidc_access_token')).toBeNull();
  });

  it('keeps the server configuration after sign-out', async () => {
    const server = fakeServer();
    vi.spyOn(pageNavigation, 'go').mockImplementation(() => {});
    await startLogin();
    signOut();
    await startLogin();
    expect(server.calls.filter((c) => c.url.endsWith('/oidc-config'))).toHaveLength(1);
  });
});
