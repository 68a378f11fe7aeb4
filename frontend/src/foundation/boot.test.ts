import { screen } from '@testing-library/svelte';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { bootConsole, loadSecondBundle } from './boot';
import { getConnection, resetConnectionForTests } from './connection';

vi.mock('./signon', () => ({ hasTokens: () => false, getAccessToken: () => null }));
vi.mock('../agent/renderers/index', () => {
  throw new Error('bundle missing');
});

beforeEach(() => {
  localStorage.clear();
  resetConnectionForTests();
  document.body.innerHTML = '<div id="app"></div>';
});

afterEach(() => vi.unstubAllGlobals());

describe('bootConsole', () => {
  it.each([
    [{}, { halvo_token: 'saved', halvo_api_url: 'http://saved' }, { apiUrl: 'http://saved', token: 'saved' }, 'Connection configured · http://saved'],
    [{ apiUrl: 'http://shell', token: 'inj' }, {}, { apiUrl: 'http://shell', token: 'inj' }, 'Connection configured · http://shell'],
    [{}, {}, { apiUrl: '' }, 'No connection configured'],
  ])('with %j injected and %j saved', (injected, stored, connection, shown) => {
    for (const [key, value] of Object.entries(stored)) localStorage.setItem(key, value);
    window.__HALVO_CONFIG__ = injected;
    const frames: FrameRequestCallback[] = [];
    vi.stubGlobal('requestAnimationFrame', (callback: FrameRequestCallback) => frames.push(callback));
    bootConsole();
    expect(getConnection()).toEqual(connection);
    expect(screen.getByTestId('connection-state')).toHaveTextContent(shown);
    expect(frames).toHaveLength(1);
  });

  it('swallows a second bundle that fails to load', async () => {
    await expect(loadSecondBundle()).resolves.toBeUndefined();
  });
});
