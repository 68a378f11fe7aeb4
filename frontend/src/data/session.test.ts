import { get } from 'svelte/store';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { fetchSignals } from './api';
import { saveConnection } from './connection';
import { resyncs } from './resync';
import { resumeSession, session } from './session';
import { resetPageState } from './state';

// The server of these cases: every API request answers 401 unless it carries `good`, and the
// token endpoint answers as the case says.
function server(token: 'renews' | 'refuses' | 'no-reply') {
  const calls: string[] = [];
  vi.stubGlobal(
    'fetch',
    vi.fn(async (input: RequestInfo | URL, init: RequestInit = {}) => {
      const url = String(input);
      calls.push(url);
      if (url.endsWith('/api/v1/auth/oidc-config'))
        return Response.json({ client_id: 'c', authorization_endpoint: 'http://idp/auth' });
      if (url.endsWith('/api/v1/auth/oidc-token')) {
        if (token === 'no-reply') throw new TypeError('Failed to fetch');
        if (token === 'refuses') return Response.json({ error: 'invalid_grant' }, { status: 400 });
        return Response.json({ access_token: 'good', refresh_token: 'refresh-2' });
      }
      const auth = new Headers(init.headers).get('Authorization');
      if (auth === 'Bearer good') return Response.json({ items: [{ id: 's1' }] });
      return Response.json({ error: 'token expired' }, { status: 401 });
    }),
  );
  return { calls, apiCalls: () => calls.filter((url) => url.includes('/signals')).length };
}

beforeEach(() => {
  localStorage.clear();
  sessionStorage.clear();
  resetPageState();
  saveConnection({ apiUrl: 'http://halvo.test', token: 'static' });
});

afterEach(() => vi.unstubAllGlobals());

function signedOn(): void {
  saveConnection({ apiUrl: 'http://halvo.test' });
  sessionStorage.setItem('oidc_access_token', 'stale');
  localStorage.setItem('oidc_refresh_token', 'refresh-1');
  resetPageState();
}

describe('a 401 anywhere', () => {
  it('ends a static token session at once, without a second try', async () => {
    const { apiCalls } = server('renews');
    const outcome = await fetchSignals.outcome();
    expect(outcome).toMatchObject({ ok: false, failure: { kind: 'refused', status: 401, reason: 'token expired' } });
    expect(apiCalls()).toBe(1);
    expect(get(session)).toEqual({ state: 'expired', via: 'token', server: 'http://halvo.test' });
  });

  it.each([
    ['renews', { ok: true }, { state: 'active' }, 2],
    ['refuses', { ok: false }, { state: 'expired', via: 'sign-on' }, 1],
    // No answer from the token endpoint says nothing about the sign-on: it is kept.
    ['no-reply', { ok: false }, { state: 'active' }, 1],
  ] as const)('gives a sign-on one silent refresh that %s', async (token, outcome, state, tries) => {
    signedOn();
    const { apiCalls } = server(token);
    expect(await fetchSignals.outcome()).toMatchObject(outcome);
    expect(get(session)).toMatchObject(state);
    expect(apiCalls()).toBe(tries);
  });

  it('comes back with a new sign-in, and every shown view is told to reload', async () => {
    server('refuses');
    await fetchSignals.outcome();
    const before = get(resyncs);
    resumeSession();
    expect(get(session)).toEqual({ state: 'active' });
    expect(get(resyncs)).toBe(before + 1);
  });
});
