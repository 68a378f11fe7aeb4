import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import * as signon from './signon';
import { resetPageState } from './state';
import {
  adoptConnection,
  apiUrlFor,
  forgetConnection,
  getConnection,
  saveConnection,
  type ConnectionSettings,
} from './connection';
import { apiFetch, authHeader, isConfigured, streamUrl } from './request';

vi.mock('./signon', () => ({ hasTokens: vi.fn(() => false), getAccessToken: vi.fn(() => null) }));

interface Case {
  name: string;
  stored?: Record<string, string>;
  injected?: Window['__HALVO_CONFIG__'];
  accessToken?: string;
  act: () => unknown;
  result?: unknown;
  storage?: Record<string, string>;
  connection?: ConnectionSettings;
}

const server = (apiUrl: string, token?: string) => () => saveConnection({ apiUrl, token });

const cases: Case[] = [
  {
    name: 'a slash at both sides of the joint is kept',
    act: () => (server('http://h:1/', 't')(), apiUrlFor('/api/v1/x')),
    result: 'http://h:1//api/v1/x',
  },
  {
    name: 'an empty apiUrl leaves the path on the own origin',
    act: () => apiUrlFor('/api/v1/x'),
    result: '/api/v1/x',
  },
  {
    name: 'streamUrl joins with "&" after a query and sends a space as %20',
    act: () => (server('http://h', 'a b')(), streamUrl('/s?x=1')),
    result: 'http://h/s?x=1&token=a%20b',
  },
  {
    name: 'streamUrl starts a query with "?"',
    act: () => (server('', 't/+')(), streamUrl('/s')),
    result: '/s?token=t%2F%2B',
  },
  { name: 'streamUrl without any token is the bare URL', act: () => streamUrl('/s'), result: '/s' },
  {
    name: 'streamUrl prefers the sign-on access token',
    accessToken: 'acc',
    act: () => (server('', 'static')(), streamUrl('/s')),
    result: '/s?token=acc',
  },
  {
    name: 'authHeader uses the static token',
    act: () => (server('', 't')(), authHeader()),
    result: 'Bearer t',
  },
  {
    name: 'authHeader prefers the access token',
    accessToken: 'acc',
    act: () => (server('', 't')(), authHeader()),
    result: 'Bearer acc',
  },
  { name: 'authHeader without a token is nothing', act: () => authHeader(), result: null },
  {
    name: 'adoptConnection with a token and no apiUrl saves the token and keeps a saved URL',
    stored: { halvo_api_url: 'http://old' },
    act: () => adoptConnection({ apiUrl: '', token: 't' }),
    storage: { halvo_api_url: 'http://old', halvo_token: 't' },
    connection: { apiUrl: '', token: 't' },
  },
  {
    name: 'adoptConnection without a token stores nothing and removes nothing',
    stored: { halvo_token: 'old' },
    act: () => adoptConnection({ apiUrl: 'http://new' }),
    storage: { halvo_token: 'old' },
    connection: { apiUrl: 'http://new' },
  },
  {
    name: 'adoptConnection saves both when both are given',
    act: () => adoptConnection({ apiUrl: 'http://a', token: 't' }),
    storage: { halvo_api_url: 'http://a', halvo_token: 't' },
  },
  {
    name: 'an injected empty configuration leaves the saved settings to be found',
    stored: { halvo_api_url: 'http://saved', halvo_token: 's' },
    injected: {},
    act: () => adoptConnection(),
    connection: { apiUrl: 'http://saved', token: 's' },
  },
  {
    name: 'an injected configuration with a token wins over the saved one',
    stored: { halvo_api_url: 'http://saved', halvo_token: 's' },
    injected: { apiUrl: 'http://shell', token: 'i' },
    act: () => adoptConnection(),
    storage: { halvo_api_url: 'http://shell', halvo_token: 'i' },
    connection: { apiUrl: 'http://shell', token: 'i' },
  },
  {
    name: 'saveConnection with an empty token removes the saved token',
    stored: { halvo_api_url: 'http://a', halvo_token: 't' },
    act: () => saveConnection({ apiUrl: 'http://b', token: '' }),
    storage: { halvo_api_url: 'http://b' },
    connection: { apiUrl: 'http://b', token: '' },
  },
  {
    name: 'saveConnection replaces, never merges',
    act: () => (saveConnection({ apiUrl: 'http://a', token: 't' }), saveConnection({ apiUrl: 'http://a' })),
    storage: { halvo_api_url: 'http://a' },
    connection: { apiUrl: 'http://a' },
  },
  {
    name: 'a saved token alone is found with an empty apiUrl',
    stored: { halvo_token: 't' },
    act: () => isConfigured(),
    result: true,
    connection: { apiUrl: '', token: 't' },
  },
  {
    name: 'forgetConnection clears both keys and counts as set',
    stored: { halvo_api_url: 'http://a', halvo_token: 't' },
    act: () => (forgetConnection(), localStorage.setItem('halvo_token', 'later'), isConfigured()),
    result: false,
    connection: { apiUrl: '' },
    storage: { halvo_token: 'later' },
  },
  { name: 'nothing saved is not configured', act: () => isConfigured(), result: false },
];

beforeEach(() => {
  localStorage.clear();
  resetPageState();
  window.__HALVO_CONFIG__ = {};
  vi.mocked(signon.getAccessToken).mockReturnValue(null);
  vi.mocked(signon.hasTokens).mockReturnValue(false);
});

afterEach(() => vi.unstubAllGlobals());

describe('connection settings', () => {
  it.each(cases)('$name', (c) => {
    for (const [key, value] of Object.entries(c.stored ?? {})) localStorage.setItem(key, value);
    if (c.injected !== undefined) window.__HALVO_CONFIG__ = c.injected;
    if (c.accessToken) vi.mocked(signon.getAccessToken).mockReturnValue(c.accessToken);
    const result = c.act();
    if ('result' in c) expect(result).toEqual(c.result);
    if (c.storage) expect({ ...localStorage }).toEqual(c.storage);
    if (c.connection) expect(getConnection()).toEqual(c.connection);
  });

  it('counts sign-on tokens as configured', () => {
    vi.mocked(signon.hasTokens).mockReturnValue(true);
    expect(isConfigured()).toBe(true);
  });
});

describe('apiFetch', () => {
  const headerCases: Array<{
    name: string;
    token?: string;
    headers?: HeadersInit;
    expected: Record<string, string>;
  }> = [
    {
      name: "a configured token replaces the caller's Authorization",
      token: 't',
      headers: { Authorization: 'Basic x', 'X-Trace': '1' },
      expected: { authorization: 'Bearer t', 'content-type': 'application/json', 'x-trace': '1' },
    },
    {
      name: "without a token the caller's Authorization stays",
      headers: { authorization: 'Basic x' },
      expected: { authorization: 'Basic x', 'content-type': 'application/json' },
    },
    {
      name: "the caller's Content-Type wins",
      headers: [['content-type', 'text/plain']],
      expected: { 'content-type': 'text/plain' },
    },
  ];

  it.each(headerCases)('$name', async ({ token, headers, expected }) => {
    const fetchMock = vi.fn(async () => new Response('{}'));
    vi.stubGlobal('fetch', fetchMock);
    saveConnection({ apiUrl: 'http://h', token });
    const controller = new AbortController();
    await apiFetch('/p', { method: 'POST', body: 'b', headers, signal: controller.signal });
    const [url, init] = fetchMock.mock.calls[0] as unknown as [string, RequestInit];
    expect(url).toBe('http://h/p');
    expect(Object.fromEntries(new Headers(init.headers))).toEqual(expected);
    expect(init).toMatchObject({ method: 'POST', body: 'b', signal: controller.signal });
  });

  it('hands back a refused response unread and rejects on a network failure', async () => {
    const refused = new Response('nope', { status: 500 });
    vi.stubGlobal(
      'fetch',
      vi.fn().mockResolvedValueOnce(refused).mockRejectedValueOnce(new TypeError('down')),
    );
    await expect(apiFetch('/p')).resolves.toBe(refused);
    expect(refused.bodyUsed).toBe(false);
    await expect(apiFetch('/p')).rejects.toThrow('down');
  });
});
