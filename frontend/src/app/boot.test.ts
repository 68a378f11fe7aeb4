import { mount } from 'svelte';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { bootConsole } from './boot';
import { getConnection, type ConnectionSettings } from '../data/connection';
import { resetPageState } from '../data/state';

vi.mock('../data/signon', () => ({ hasTokens: () => false, getAccessToken: () => null }));
vi.mock('svelte', async (original) => ({ ...(await original<typeof import('svelte')>()), mount: vi.fn() }));

beforeEach(() => {
  localStorage.clear();
  resetPageState();
  document.body.innerHTML = '<div id="app"></div>';
  vi.mocked(mount).mockReset();
});

afterEach(() => vi.unstubAllGlobals());

describe('bootConsole', () => {
  it.each<[Window['__HALVO_CONFIG__'], Record<string, string>, ConnectionSettings]>([
    [{}, { halvo_token: 'saved', halvo_api_url: 'http://saved' }, { apiUrl: 'http://saved', token: 'saved' }],
    [
      { apiUrl: 'http://shell', token: 'inj' },
      { halvo_token: 'saved' },
      { apiUrl: 'http://shell', token: 'inj' },
    ],
    [{}, {}, { apiUrl: '' }],
  ])('with %j injected and %j saved, adopts the connection, then mounts', (injected, stored, connection) => {
    for (const [key, value] of Object.entries(stored)) localStorage.setItem(key, value);
    window.__HALVO_CONFIG__ = injected;
    let atMount: unknown[] = [];
    vi.mocked(mount).mockImplementation((_component, options) => {
      atMount = [getConnection(), options.target];
      return {};
    });
    bootConsole();
    expect(atMount).toEqual([connection, document.getElementById('app')]);
  });
});
