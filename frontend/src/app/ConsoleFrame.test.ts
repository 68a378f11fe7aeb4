import { cleanup, render, screen } from '@testing-library/svelte';
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';

const signon = vi.hoisted(() => ({
  handleSignOnCallback: vi.fn<() => Promise<boolean>>(),
  ensureSignedIn: vi.fn<() => Promise<boolean>>(),
}));
// The summary references held: each acquire takes one, its release (once) gives it back.
const live = vi.hoisted(() => ({ acquireSummary: vi.fn(), held: 0 }));

vi.mock('../data/signon', async (importOriginal) => ({ ...(await importOriginal<object>()), ...signon }));
vi.mock('../data/live', async (importOriginal) => ({
  ...(await importOriginal<object>()),
  acquireSummary: live.acquireSummary,
}));

import ConsoleFrame from './ConsoleFrame.svelte';
import { signOut } from '../data/signon';
import { loadScreen } from './screens';
import { resetPageState } from '../data/state';

// Both screens are chunks of their own; fetched once here, so no test waits on the first transform.
beforeAll(() => Promise.all([loadScreen('console'), loadScreen('connect')]), 30_000);

beforeEach(() => {
  vi.clearAllMocks();
  localStorage.clear();
  sessionStorage.clear();
  resetPageState();
  window.location.hash = '';
  signon.handleSignOnCallback.mockResolvedValue(false);
  signon.ensureSignedIn.mockResolvedValue(false);
  live.held = 0;
  live.acquireSummary.mockImplementation(() => {
    live.held += 1;
    let released = false;
    return () => {
      if (!released) live.held -= 1;
      released = true;
    };
  });
});

afterEach(() => cleanup());

const framed = () => screen.findByRole('button', { name: 'Toggle Sidebar' });
const connectScreen = () => screen.findByRole('heading', { name: 'Connect to Halvo' });

describe('ConsoleFrame start-up', () => {
  it('shows the connect screen without a connection or a sign-on', async () => {
    // The host document's outline stays until the screen is there, then goes.
    document.documentElement.dataset.boot = 'connect';
    const outline = document.body.appendChild(Object.assign(document.createElement('div'), { id: 'boot' }));
    let resolveStart!: (value: boolean) => void;
    signon.ensureSignedIn.mockReturnValue(new Promise((resolve) => (resolveStart = resolve)));
    render(ConsoleFrame);
    await Promise.resolve();
    expect(outline.isConnected).toBe(true);
    resolveStart(false);
    await connectScreen();
    await vi.waitFor(() => expect(outline.isConnected).toBe(false));
    expect(document.documentElement.dataset.boot).toBeUndefined();
    expect(screen.queryByRole('button', { name: 'Cancel' })).toBeNull();
    expect(signon.ensureSignedIn).toHaveBeenCalledOnce();
    expect(live.acquireSummary).not.toHaveBeenCalled();
  });

  it('opens the console when a sign-on callback completes', async () => {
    signon.handleSignOnCallback.mockResolvedValue(true);
    render(ConsoleFrame);
    await framed();
    expect(signon.ensureSignedIn).not.toHaveBeenCalled();
    expect(live.acquireSummary).toHaveBeenCalledOnce();
  });

  it('opens the console when a sign-on is restored', async () => {
    signon.ensureSignedIn.mockResolvedValue(true);
    render(ConsoleFrame);
    await framed();
  });

  it('opens the console with a saved token and does not try to restore a sign-on', async () => {
    localStorage.setItem('halvo_token', 'tok');
    render(ConsoleFrame);
    // The summary is asked for before the console's chunk is in, and handed over to the console.
    expect(live.held).toBe(1);
    await framed();
    expect(signon.ensureSignedIn).not.toHaveBeenCalled();
    await vi.waitFor(() => expect(live.acquireSummary).toHaveBeenCalledTimes(2));
    await vi.waitFor(() => expect(live.held).toBe(1));
  });

  it('restores the access token when only a refresh token is left', async () => {
    localStorage.setItem('oidc_refresh_token', 'refresh');
    resetPageState();
    signon.ensureSignedIn.mockResolvedValue(true);
    render(ConsoleFrame);
    // Only the restored sign-on can load it.
    expect(live.acquireSummary).not.toHaveBeenCalled();
    await framed();
    expect(signon.ensureSignedIn).toHaveBeenCalledOnce();
  });

  it('shows the connect screen when the refresh is refused', async () => {
    localStorage.setItem('oidc_refresh_token', 'refresh');
    resetPageState();
    signon.ensureSignedIn.mockImplementation(async () => {
      signOut();
      return false;
    });
    render(ConsoleFrame);
    await connectScreen();
  });

  it('gives up waiting for a restore that never answers', async () => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
    try {
      signon.ensureSignedIn.mockReturnValue(new Promise(() => {}));
      render(ConsoleFrame);
      await vi.advanceTimersByTimeAsync(1000);
      expect(screen.getByRole('status')).toHaveTextContent('Signing in…');
      await vi.advanceTimersByTimeAsync(15_000);
      expect(screen.getByRole('heading', { name: 'Connect to Halvo' })).toBeInTheDocument();
    } finally {
      vi.useRealTimers();
    }
  });

  it('falls back to the connect screen when the restore cannot reach the server', async () => {
    signon.ensureSignedIn.mockRejectedValue(new TypeError('Failed to fetch'));
    render(ConsoleFrame);
    await connectScreen();
  });
});

describe('ConsoleFrame connection switch', () => {
  it('"Connection" releases the summary and shows the connect screen, whose Cancel returns', async () => {
    localStorage.setItem('halvo_token', 'tok');
    window.location.hash = '#/signals';
    render(ConsoleFrame);
    (await screen.findByRole('button', { name: 'Connection' })).click();
    await connectScreen();
    expect(live.held).toBe(0);

    (await screen.findByRole('button', { name: 'Cancel' })).click();
    await framed();
    expect(screen.getByRole('heading', { level: 1 })).toHaveTextContent('signals');
    expect(live.held).toBe(1);
  });
});
