import { cleanup, fireEvent, render, screen, waitFor } from '@testing-library/svelte';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { getConnection } from '../../data/connection';
import ConnectScreen from './ConnectScreen.svelte';
import { resetPageState } from '../../data/state';

// jsdom has no canvas; the backdrop then draws nothing.
beforeEach(() => {
  localStorage.clear();
  sessionStorage.clear();
  window.history.replaceState(null, '', '/');
  resetPageState();
  vi.stubGlobal(
    'ResizeObserver',
    class {
      observe() {}
      disconnect() {}
    },
  );
  HTMLCanvasElement.prototype.getContext = () => null;
});

afterEach(() => {
  cleanup();
  vi.unstubAllGlobals();
  delete window.halvo;
});

function stubFetch(status: number) {
  const fetchFn = vi.fn(async () => new Response('{}', { status }));
  vi.stubGlobal('fetch', fetchFn);
  return fetchFn;
}

const tokenField = () => screen.getByPlaceholderText('Bearer token');

describe('ConnectScreen', () => {
  it('probes the page origin with an empty server URL and hands a good connect to the shell', async () => {
    const fetchFn = stubFetch(200);
    const SaveConfig = vi.fn(() => Promise.reject(new Error('keychain locked')));
    window.halvo = { ConfigService: { SaveConfig } };
    const onConnected = vi.fn();
    render(ConnectScreen, { onConnected });

    await fireEvent.input(tokenField(), { target: { value: '  tok  ' } });
    await fireEvent.submit(tokenField().closest('form')!);

    await waitFor(() => expect(onConnected).toHaveBeenCalledOnce());
    expect(fetchFn).toHaveBeenCalledWith('/api/v1/dashboard/summary', expect.anything());
    expect(SaveConfig).toHaveBeenCalledWith('', 'tok');
    expect(getConnection()).toEqual({ apiUrl: '', token: 'tok' });
  });

  it('keeps "Forget saved connection" after the fields change, and clears everything with it', async () => {
    localStorage.setItem('halvo_token', 'saved');
    localStorage.setItem('halvo_api_url', 'http://halvo.lan');
    localStorage.setItem('oidc_refresh_token', 'r');
    resetPageState();
    render(ConnectScreen, { onConnected: () => {} });

    const url = screen.getByLabelText('Server URL') as HTMLInputElement;
    expect(url.value).toBe('http://halvo.lan');
    await fireEvent.input(tokenField(), { target: { value: '' } });
    await fireEvent.click(screen.getByRole('button', { name: 'Forget saved connection' }));

    expect(url.value).toBe('');
    expect((tokenField() as HTMLInputElement).value).toBe('');
    expect(localStorage.getItem('halvo_token')).toBeNull();
    expect(localStorage.getItem('oidc_refresh_token')).toBeNull();
    expect(screen.getByRole('button', { name: 'Forget saved connection' })).toBeInTheDocument();
  });

  it('offers no footer without a saved token or a way back', () => {
    render(ConnectScreen, { onConnected: () => {} });
    expect(screen.queryByRole('button', { name: 'Forget saved connection' })).toBeNull();
    expect(screen.queryByRole('button', { name: 'Cancel' })).toBeNull();
  });

  it('shows the sign-in panel while sign-on tokens are held without a user name', () => {
    localStorage.setItem('oidc_refresh_token', 'r');
    resetPageState();
    render(ConnectScreen, { onConnected: () => {} });
    expect(screen.queryByText('Logged in as')).toBeNull();
    expect(screen.getByRole('button', { name: 'Login with Authentik' })).toBeInTheDocument();
  });

  it('signs out from the signed-in panel', async () => {
    localStorage.setItem('oidc_refresh_token', 'r');
    localStorage.setItem('oidc_user', 'ada');
    resetPageState();
    const onCancel = vi.fn();
    render(ConnectScreen, { onConnected: () => {}, onCancel });

    expect(screen.getByText('ada')).toBeInTheDocument();
    await fireEvent.click(screen.getByRole('button', { name: 'Cancel' }));
    expect(onCancel).toHaveBeenCalledOnce();
    await fireEvent.click(screen.getByRole('button', { name: 'Sign out' }));

    expect(screen.getByRole('button', { name: 'Login with Authentik' })).toBeInTheDocument();
    expect(localStorage.getItem('oidc_user')).toBeNull();
  });

  it('removes a saved token when sign-on starts, even when it then fails', async () => {
    localStorage.setItem('halvo_token', 'saved');
    stubFetch(404);
    render(ConnectScreen, { onConnected: () => {} });

    await fireEvent.click(screen.getByRole('button', { name: 'Login with Authentik' }));

    expect(await screen.findByRole('alert')).toHaveTextContent('OIDC not configured on server');
    expect(localStorage.getItem('halvo_token')).toBeNull();
    expect(screen.getByRole('button', { name: 'Login with Authentik' })).toBeEnabled();
  });
});
