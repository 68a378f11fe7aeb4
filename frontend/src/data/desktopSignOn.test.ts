import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { getConnection } from './connection';
import { MAX_POLLS, POLL_INTERVAL_MS, SignOnCancelled, desktopSignOn } from './desktopSignOn';
import { resetPageState } from './state';

type Reply = { status?: number; body: unknown } | 'network-error';

// The shell's loopback service: one reply to /oidc/open, then the given /oidc/result replies in
// turn (the last one repeats).
function fakeLoginService(open: Reply, results: Reply[] = []) {
  const urls: string[] = [];
  let polls = 0;
  vi.stubGlobal(
    'fetch',
    vi.fn(async (input: RequestInfo | URL) => {
      const url = String(input);
      urls.push(url);
      const reply = url.includes('/oidc/open') ? open : results[Math.min(polls++, results.length - 1)]!;
      if (reply === 'network-error') throw new TypeError('Failed to fetch');
      const text = typeof reply.body === 'string' ? reply.body : JSON.stringify(reply.body);
      return new Response(text, { status: reply.status ?? 200 });
    }),
  );
  return { urls, polls: () => polls };
}

// The shell's bridge, which hands out the sign-in ticket.
function shellBridge(ticket: () => Promise<string>) {
  window.halvo = { ConfigService: { SignInTicket: vi.fn(ticket) } };
}

beforeEach(() => {
  vi.useFakeTimers();
  localStorage.clear();
  resetPageState();
  shellBridge(async () => 'tkt/1');
});

afterEach(() => {
  vi.useRealTimers();
  vi.unstubAllGlobals();
  delete window.halvo;
});

// Runs the sign-on while advancing the fake clock, and settles to its outcome.
async function run(apiUrl: string, signal?: AbortSignal) {
  const outcome = desktopSignOn(apiUrl, signal).then(
    (token) => ({ token }),
    (error: Error) => ({ error }),
  );
  await vi.runAllTimersAsync();
  return outcome;
}

describe('desktopSignOn', () => {
  it('opens an attempt, polls every 500 ms until a token comes, then saves and adopts it', async () => {
    const service = fakeLoginService({ body: { id: 'a b' } }, [
      { body: { pending: true } },
      { body: { pending: 'true' } },
      { body: { pending: false, token: 'tok+/=' } },
    ]);
    const started = Date.now();

    expect(await run('http://halvo.lan:8080/')).toEqual({ token: 'tok+/=' });

    expect(service.urls).toEqual([
      'http://127.0.0.1:18901/oidc/open?apiUrl=http%3A%2F%2Fhalvo.lan%3A8080%2F&ticket=tkt%2F1',
      'http://127.0.0.1:18901/oidc/result?id=a%20b',
      'http://127.0.0.1:18901/oidc/result?id=a%20b',
      'http://127.0.0.1:18901/oidc/result?id=a%20b',
    ]);
    expect(Date.now() - started).toBe(3 * POLL_INTERVAL_MS);
    expect(getConnection()).toEqual({ apiUrl: 'http://halvo.lan:8080/', token: 'tok+/=' });
    expect(localStorage.getItem('halvo_token')).toBe('tok+/=');
  });

  it.each<[string, Reply, Reply[], string]>([
    ['open answers without an id', { body: {} }, [], 'No session ID'],
    ['open answers something that is not JSON', { body: '<html>' }, [], 'No session ID'],
    ['open is refused with a message', { status: 400, body: 'apiUrl required\n' }, [], 'apiUrl required'],
    ['open is refused without a message', { status: 502, body: '' }, [], 'Login service responded 502'],
    ['the service is not running', 'network-error', [], 'Could not reach login service'],
    [
      'a poll fails',
      { body: { id: 'x' } },
      [{ body: { pending: true } }, 'network-error'],
      'Could not reach login service',
    ],
    [
      'the attempt ends without a token',
      { body: { id: 'x' } },
      [{ body: { pending: 'false' } }],
      'Login timed out',
    ],
    ['the answer has no pending field', { body: { id: 'x' } }, [{ body: {} }], 'Login timed out'],
    [
      'the attempt ends with a reason',
      { body: { id: 'x' } },
      [{ body: { pending: false, error: 'Token exchange failed' } }],
      'Token exchange failed',
    ],
  ])('fails when %s', async (_name, open, results, message) => {
    fakeLoginService(open, results);
    const outcome = await run('http://halvo.lan');
    expect(outcome).toEqual({ error: expect.objectContaining({ message }) });
    expect(getConnection().token).toBeUndefined();
  });

  it.each<[string, () => void, string]>([
    [
      "the shell's own service does not run",
      () => shellBridge(async () => Promise.reject(new Error('Single sign-on is unavailable: port taken'))),
      'Single sign-on is unavailable: port taken',
    ],
    ['the shell hands out no ticket', () => shellBridge(async () => ''), 'Could not reach login service'],
    ['there is no shell bridge', () => delete window.halvo, 'Could not reach login service'],
  ])('asks nothing of the port when %s', async (_name, arrange, message) => {
    const service = fakeLoginService({ body: { id: 'x' } }, [{ body: { pending: false, token: 't' } }]);
    arrange();
    expect(await run('http://halvo.lan')).toEqual({ error: expect.objectContaining({ message }) });
    expect(service.urls).toEqual([]);
  });

  it('gives up after 600 polls', async () => {
    const service = fakeLoginService({ body: { id: 'x' } }, [{ body: { pending: true } }]);
    const outcome = await run('http://halvo.lan');
    expect(outcome).toEqual({ error: expect.objectContaining({ message: 'Login timed out' }) });
    expect(service.polls()).toBe(MAX_POLLS);
  });

  it('stops polling when the screen goes away', async () => {
    const service = fakeLoginService({ body: { id: 'x' } }, [{ body: { pending: true } }]);
    const screen = new AbortController();
    const outcome = desktopSignOn('http://halvo.lan', screen.signal).catch((e: unknown) => e);
    await vi.advanceTimersByTimeAsync(3 * POLL_INTERVAL_MS);
    screen.abort();
    await vi.advanceTimersByTimeAsync(10 * POLL_INTERVAL_MS);

    expect(await outcome).toBeInstanceOf(SignOnCancelled);
    expect(service.polls()).toBe(3);
    expect(vi.getTimerCount()).toBe(0);
  });
});
