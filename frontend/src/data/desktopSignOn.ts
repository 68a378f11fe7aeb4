// Inside the shell the page cannot run sign-on itself: the shell's loopback sign-in service opens
// the system browser, and the page polls it for the outcome.
import { hasBridge, signInTicket } from './bridge';
import { adoptConnection, saveConnection } from './connection';

export const LOGIN_SERVICE_URL = 'http://127.0.0.1:18901';
export const POLL_INTERVAL_MS = 500;
export const MAX_POLLS = 600;

export const UNREACHABLE = 'Could not reach login service';

export class SignOnCancelled extends Error {
  constructor() {
    super('Sign-on cancelled');
  }
}

function wait(ms: number, signal?: AbortSignal): Promise<void> {
  return new Promise((resolve, reject) => {
    if (signal?.aborted) return reject(new SignOnCancelled());
    const timer = setTimeout(() => {
      signal?.removeEventListener('abort', onAbort);
      resolve();
    }, ms);
    const onAbort = () => {
      clearTimeout(timer);
      reject(new SignOnCancelled());
    };
    signal?.addEventListener('abort', onAbort, { once: true });
  });
}

async function getJson(url: string, signal?: AbortSignal): Promise<Record<string, unknown>> {
  let res: Response;
  try {
    res = await fetch(url, { signal });
  } catch {
    if (signal?.aborted) throw new SignOnCancelled();
    throw new Error(UNREACHABLE);
  }
  if (!res.ok) {
    // The service's error replies are one line of plain text.
    const text = (await res.text().catch(() => '')).trim();
    throw new Error(text || `Login service responded ${res.status}`);
  }
  const body: unknown = await res.json().catch(() => null);
  return typeof body === 'object' && body !== null ? (body as Record<string, unknown>) : {};
}

function stillPending(pending: unknown): boolean {
  return pending !== undefined && pending !== null && pending !== false && pending !== 'false';
}

// Whatever answers on the port is not trusted: the shell says whether its own service runs, and
// the ticket it hands out is honoured only by that service.
async function ticketFromShell(): Promise<string> {
  if (!hasBridge()) throw new Error(UNREACHABLE);
  try {
    const ticket = await signInTicket();
    if (typeof ticket === 'string' && ticket !== '') return ticket;
  } catch (e) {
    if (e instanceof Error && e.message) throw new Error(e.message);
  }
  throw new Error(UNREACHABLE);
}

// Resolves with the token once the operator has signed in (the connection is then saved and
// adopted); rejects with the text to show, or with SignOnCancelled when the signal aborts.
export async function desktopSignOn(apiUrl: string, signal?: AbortSignal): Promise<string> {
  const ticket = await ticketFromShell();
  if (signal?.aborted) throw new SignOnCancelled();
  const opened = await getJson(
    `${LOGIN_SERVICE_URL}/oidc/open?apiUrl=${encodeURIComponent(apiUrl)}&ticket=${encodeURIComponent(ticket)}`,
    signal,
  );
  const id = opened.id;
  if (typeof id !== 'string' || id === '') throw new Error('No session ID');

  for (let poll = 0; poll < MAX_POLLS; poll++) {
    await wait(POLL_INTERVAL_MS, signal);
    const result = await getJson(`${LOGIN_SERVICE_URL}/oidc/result?id=${encodeURIComponent(id)}`, signal);
    if (typeof result.token === 'string' && result.token !== '') {
      saveConnection({ apiUrl, token: result.token });
      adoptConnection({ apiUrl, token: result.token });
      return result.token;
    }
    if (!stillPending(result.pending)) {
      // A finished attempt that brought no token may say why.
      if (typeof result.error === 'string' && result.error !== '') throw new Error(result.error);
      break;
    }
  }
  throw new Error('Login timed out');
}
