import { fireEvent, render, screen, waitFor } from '@testing-library/svelte';
import { afterEach, describe, expect, it, vi } from 'vitest';
import type { ConfigServiceBridge } from '../../data/bridge';
import { getConnection, saveConnection } from '../../data/connection';
import { signOutAndForget } from '../../data/desktop';
import { buildLine, serverVersionLine, signInLine, switchReport } from './settings';
import SettingsView from './SettingsView.svelte';

afterEach(() => {
  delete window.halvo;
  localStorage.clear();
  vi.unstubAllGlobals();
});

describe('what the Settings view says', () => {
  it('names how the page is signed in, its builds and the server version as far as known', () => {
    const rows: Array<[Parameters<typeof signInLine>[0], string]> = [
      [{ token: false, signedOn: true, user: 'alex' }, 'Single sign-on, as alex'],
      [{ token: true, signedOn: true, user: null }, 'Single sign-on'],
      [{ token: true, signedOn: false, user: null }, 'A bearer token'],
      [{ token: false, signedOn: false, user: null }, 'Not signed in'],
    ];
    for (const [state, line] of rows) expect(signInLine(state)).toBe(line);

    expect(buildLine({ version: '0.1.0', build: '592b3eb0e5' })).toBe('0.1.0 (592b3eb0e5)');
    expect(buildLine({ version: '0.1.0', build: 'unknown' })).toBe('0.1.0');
    expect(serverVersionLine(null)).toBe('Asking…');
    expect(serverVersionLine({ ok: true, value: 'halvo-sim 0.1.0' })).toBe('halvo-sim 0.1.0');
    expect(serverVersionLine({ ok: true, value: null })).toBe('Not named by the server');
    expect(
      serverVersionLine({ ok: false, failure: { kind: 'refused', status: 401, reason: 'unauthorized' } }),
    ).toBe('Unknown: Not signed in (401): unauthorized');
    expect(switchReport('autoStart', false).success).toBe('Halvo no longer starts when you log in');
  });
});

describe('signing out and forgetting the server', () => {
  it('asks the shell to forget first and clears the page only once it has', async () => {
    saveConnection({ apiUrl: 'https://halvo.lan', token: 't' });
    const calls: string[] = [];
    const ClearConfig = vi.fn(async () => {
      calls.push(`ClearConfig with ${getConnection().apiUrl || 'nothing'} kept`);
      return null;
    });
    window.halvo = { ConfigService: { ClearConfig } };
    expect(await signOutAndForget()).toEqual({ ok: true, value: null });
    expect(calls).toEqual(['ClearConfig with https://halvo.lan kept']);
    expect(getConnection()).toEqual({ apiUrl: '' });
    expect(localStorage.getItem('halvo_token')).toBeNull();
  });

  it('keeps everything when the shell could not forget, for another try', async () => {
    saveConnection({ apiUrl: 'https://halvo.lan', token: 't' });
    window.halvo = {
      ConfigService: { ClearConfig: vi.fn(async () => Promise.reject(new Error('keychain locked'))) },
    };
    expect(await signOutAndForget()).toEqual({ ok: false, reason: 'keychain locked' });
    expect(getConnection()).toEqual({ apiUrl: 'https://halvo.lan', token: 't' });
  });

  it('in a browser clears the page alone', async () => {
    saveConnection({ apiUrl: 'https://halvo.lan', token: 't' });
    expect(await signOutAndForget()).toEqual({ ok: true, value: null });
    expect(localStorage.getItem('halvo_api_url')).toBeNull();
  });
});

describe('the desktop section', () => {
  function shell(overrides: Record<string, unknown> = {}) {
    const service = {
      GetSettings: vi.fn(async () => ({ notifications: true, checkForUpdates: true })),
      SaveSettings: vi.fn(async (changes: object) => ({
        notifications: true,
        checkForUpdates: true,
        ...changes,
      })),
      GetAutoStart: vi.fn(async () => false),
      EnableAutoStart: vi.fn(async () => null),
      DisableAutoStart: vi.fn(async () => null),
      GetShellInfo: vi.fn(async () => ({ version: '0.1.0', build: 'abc' })),
      CheckForUpdates: vi.fn(async () => ({
        state: 'current' as const,
        current: '0.1.0',
        message: "You're up to date (0.1.0)",
      })),
      ...overrides,
    };
    window.halvo = { ConfigService: service as Partial<ConfigServiceBridge> };
    vi.stubGlobal(
      'fetch',
      vi.fn(async () => new Response('{}', { status: 404 })),
    );
    return service;
  }

  it('in a browser says the settings belong to the desktop app', async () => {
    vi.stubGlobal(
      'fetch',
      vi.fn(async () => new Response('{}', { status: 404 })),
    );
    render(SettingsView);
    expect(await screen.findByTestId('settings-desktop-absent')).toHaveTextContent(
      'belong to the Halvo desktop app',
    );
    expect(screen.queryByRole('switch')).toBeNull();
  });

  it('switches start at login, saves a setting and tells the check in words', async () => {
    const service = shell();
    render(SettingsView);
    const autoStart = await screen.findByRole('switch', { name: 'Start Halvo when you log in' });
    expect(autoStart).not.toBeChecked();
    await fireEvent.click(autoStart);
    await waitFor(() => expect(autoStart).toBeChecked());
    expect(service.EnableAutoStart).toHaveBeenCalledOnce();

    await fireEvent.click(screen.getByRole('switch', { name: 'Notifications' }));
    expect(service.SaveSettings).toHaveBeenCalledWith({ notifications: false });

    await fireEvent.click(screen.getByRole('button', { name: 'Check now' }));
    expect(await screen.findByText("You're up to date (0.1.0)")).toBeInTheDocument();
  });

  it('shows what is when a change is refused', async () => {
    shell({ EnableAutoStart: vi.fn(async () => Promise.reject(new Error('read-only folder'))) });
    render(SettingsView);
    const autoStart = await screen.findByRole('switch', { name: 'Start Halvo when you log in' });
    await fireEvent.click(autoStart);
    await waitFor(() => expect(autoStart).not.toBeDisabled());
    expect(autoStart).not.toBeChecked();
  });
});
