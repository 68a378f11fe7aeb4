import { mount } from 'svelte';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { bootConsole, loadSecondBundle } from './boot';
import { getConnection, type ConnectionSettings } from './connection';
import { resetPageState } from './state';

vi.mock('./signon', () => ({ hasTokens: () => false, getAccessToken: () => null }));
vi.mock('svelte', async (original) => ({ ...(await original<typeof import('svelte')>()), mount: vi.fn() }));
vi.mock('../agent/renderers/index', () => {
  throw new Error('bundle missing');
});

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
  ])(
    'with %j injected and %j saved, adopts, schedules the second bundle, then mounts',
    (injected, stored, connection) => {
      for (const [key, value] of Object.entries(stored)) localStorage.setItem(key, value);
      window.__HALVO_CONFIG__ = injected;
      const frames: FrameRequestCallback[] = [];
      vi.stubGlobal('requestAnimationFrame', (callback: FrameRequestCallback) => frames.push(callback));
      let atMount: unknown[] = [];
      vi.mocked(mount).mockImplementation((_component, options) => {
        atMount = [getConnection(), frames.length, options.target];
        return {};
      });
      bootConsole();
      expect(atMount).toEqual([connection, 1, document.getElementById('app')]);
    },
  );

  it('swallows a second bundle that fails to load', async () => {
    await expect(loadSecondBundle()).resolves.toBeUndefined();
  });
});
