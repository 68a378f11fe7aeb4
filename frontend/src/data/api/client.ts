import { failed, succeeded, type Failure, type Outcome } from '../outcome';
import { apiFetch } from '../request';
import { sessionRefused } from '../session';

export type RequestFailure = 'no-reply' | 'not-json';

// The error a spec-shaped operation (`fetchSignals()` and the rest) throws for a request that got no
// reply at all, or a success reply that is not JSON. A refusal never throws: it gives the
// operation's fixed empty result. Views use the operations' `outcome` form, which never throws.
export class RequestError extends Error {
  readonly failure: RequestFailure;
  readonly path: string;

  constructor(failure: RequestFailure, path: string, cause?: unknown) {
    const message = (cause as { message?: unknown } | null | undefined)?.message;
    const reason = typeof message === 'string' ? message : '';
    super(
      failure === 'no-reply'
        ? `no reply from ${path}${reason ? `: ${reason}` : ''}`
        : `reply from ${path} is not JSON`,
      { cause },
    );
    this.name = 'RequestError';
    this.failure = failure;
    this.path = path;
  }
}

export function isRequestError(error: unknown): error is RequestError {
  return error instanceof RequestError;
}

export type QueryValue = string | number | boolean | null | undefined;

// Form encoding in the order given; absent values are left out.
export function withQuery(path: string, params: Array<[string, QueryValue]>): string {
  const query = new URLSearchParams();
  for (const [name, value] of params) if (value != null) query.append(name, String(value));
  const text = query.toString();
  return text ? `${path}?${text}` : path;
}

// Identifiers become exactly one path segment, whatever characters they hold.
export function segment(id: string): string {
  return encodeURIComponent(id);
}

export interface SendOptions {
  method?: string;
  body?: unknown;
  headers?: Record<string, string>;
}

// The page's own requests give up after this long: a server that takes the request and never
// answers must not hold a view's spinner or a row's buttons for good.
export const REQUEST_DEADLINE_MS = 15_000;

function isObject(value: unknown): value is Record<string, unknown> {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

type Sent = { response: Response; text: string } | { failure: Failure };

async function sendOnce(path: string, options: SendOptions): Promise<Sent> {
  const controller = new AbortController();
  let timedOut = false;
  const timer = setTimeout(() => {
    timedOut = true;
    controller.abort();
  }, REQUEST_DEADLINE_MS);
  const init: RequestInit = { method: options.method ?? 'GET', signal: controller.signal };
  // Keys whose value is undefined are dropped by JSON.stringify, so absent keys never travel as null.
  if (options.body !== undefined) init.body = JSON.stringify(options.body);
  if (options.headers) init.headers = options.headers;
  try {
    const response = await apiFetch(path, init);
    // The deadline covers the body too: a reply that starts and never ends is no reply.
    const text = await response.text();
    return { response, text };
  } catch (error) {
    const message = (error as { message?: unknown } | null)?.message;
    return {
      failure: {
        kind: 'no-reply',
        timedOut,
        reason: timedOut ? 'no reply within 15 s' : typeof message === 'string' ? message : 'no reply',
      },
    };
  } finally {
    clearTimeout(timer);
  }
}

// One request; a 401 goes to the session first, which may renew a sign-on's access token once, and
// the request is then sent again with it.
async function send(path: string, options: SendOptions): Promise<Sent> {
  const first = await sendOnce(path, options);
  if ('response' in first && first.response.status === 401 && (await sessionRefused())) {
    return sendOnce(path, options);
  }
  return first;
}

export function refusal(response: Response, text: string): Failure {
  let body: unknown;
  let reason = '';
  try {
    body = JSON.parse(text);
    if (isObject(body) && typeof body.error === 'string') reason = body.error;
  } catch {
    // A refusal without a readable reason still has its status.
  }
  return { kind: 'refused', status: response.status, reason, body };
}

// The reply as JSON, or why not.
async function request(path: string, options: SendOptions): Promise<Outcome<unknown>> {
  const sent = await send(path, options);
  if ('failure' in sent) return failed(sent.failure);
  if (!sent.response.ok) return failed(refusal(sent.response, sent.text));
  try {
    return succeeded(JSON.parse(sent.text) as unknown);
  } catch {
    return failed({ kind: 'unreadable', reason: 'the reply is not JSON' });
  }
}

// A list under the reply's envelope key (a missing key gives an empty list). A list as long as the
// server's page is marked cut: the server may hold more.
export async function loadList<T>(path: string, key: string, limit?: number): Promise<Outcome<T[]>> {
  const reply = await request(path, {});
  if (!reply.ok) return reply;
  const list = isObject(reply.value) ? reply.value[key] : undefined;
  const items = Array.isArray(list) ? (list as T[]) : [];
  return succeeded(
    items,
    limit !== undefined && items.length >= limit ? { shown: items.length, limit } : null,
  );
}

// One header of a GET's reply (null when the server sends none), such as the version a server names.
export async function replyHeader(path: string, name: string): Promise<Outcome<string | null>> {
  const sent = await send(path, {});
  if ('failure' in sent) return failed(sent.failure);
  if (!sent.response.ok) return failed(refusal(sent.response, sent.text));
  return succeeded(sent.response.headers.get(name));
}

export async function loadRecord<T>(path: string, options: SendOptions = {}): Promise<Outcome<T>> {
  const reply = await request(path, options);
  if (!reply.ok) return reply;
  if (!isObject(reply.value)) return failed({ kind: 'unreadable', reason: 'the reply holds no record' });
  return succeeded(reply.value as T);
}

// A change answered with a record (the updated one, or the server's account of what it did).
export function changeRecord<T>(path: string, options: SendOptions): Promise<Outcome<T>> {
  return loadRecord<T>(path, options);
}

// A change whose success is the status alone; the body of a success is never read.
export async function changeStatus(path: string, options: SendOptions): Promise<Outcome<null>> {
  const sent = await send(path, options);
  if ('failure' in sent) return failed(sent.failure);
  if (!sent.response.ok) return failed(refusal(sent.response, sent.text));
  return succeeded(null);
}

// The fixed results the operations' plain form gives: a refusal becomes `onRefusal`, no reply and a
// success that is not JSON throw a RequestError, and a JSON success that holds no record gives
// `onRefusal` too.
function plain<T, R>(path: string, outcome: Outcome<T>, onRefusal: R): T | R {
  if (outcome.ok) return outcome.value;
  const { failure } = outcome;
  if (failure.kind === 'refused') return onRefusal;
  if (failure.kind === 'no-reply') throw new RequestError('no-reply', path, new Error(failure.reason));
  if (failure.reason === 'the reply holds no record') return onRefusal;
  throw new RequestError('not-json', path);
}

// An operation in two forms: called plainly it gives the fixed result of its endpoint (an empty
// list or nothing for a refusal); `outcome` gives what came of the request, which views show.
export interface Operation<A extends unknown[], R, T> {
  (...args: A): Promise<R>;
  outcome(...args: A): Promise<Outcome<T>>;
}

export interface ListRequest {
  path: string;
  key: string;
  // The server's page: a reply this long is cut.
  limit?: number;
}

export function listOperation<T, A extends unknown[] = []>(
  request: (...args: A) => ListRequest,
): Operation<A, T[], T[]> {
  const outcome = (...args: A) => {
    const { path, key, limit } = request(...args);
    return loadList<T>(path, key, limit);
  };
  const operation = async (...args: A) => plain(request(...args).path, await outcome(...args), [] as T[]);
  return Object.assign(operation, { outcome });
}

export function recordOperation<T, A extends unknown[] = []>(
  path: (...args: A) => string,
): Operation<A, T | null, T> {
  const outcome = (...args: A) => loadRecord<T>(path(...args));
  const operation = async (...args: A) => plain(path(...args), await outcome(...args), null);
  return Object.assign(operation, { outcome });
}
