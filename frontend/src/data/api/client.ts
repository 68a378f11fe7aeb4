import { apiFetch } from '../request';

export type RequestFailure = 'no-reply' | 'not-json';

// A request that got no reply at all, or a success reply that is not JSON. Refused requests never
// throw: they give the operation's fixed empty result instead.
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

// Keys whose value is undefined are dropped by JSON.stringify, so absent keys never travel as null.
async function send(path: string, options: SendOptions): Promise<Response> {
  const init: RequestInit = { method: options.method ?? 'GET' };
  if (options.body !== undefined) init.body = JSON.stringify(options.body);
  if (options.headers) init.headers = options.headers;
  try {
    return await apiFetch(path, init);
  } catch (error) {
    throw new RequestError('no-reply', path, error);
  }
}

async function readJson(path: string, response: Response): Promise<unknown> {
  let text: string;
  try {
    text = await response.text();
  } catch (error) {
    throw new RequestError('no-reply', path, error);
  }
  try {
    return JSON.parse(text);
  } catch (error) {
    throw new RequestError('not-json', path, error);
  }
}

function isObject(value: unknown): value is Record<string, unknown> {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

// The list under the reply's envelope key; a missing key (or a refusal) gives an empty list.
export async function getList<T>(path: string, key: string, options: SendOptions = {}): Promise<T[]> {
  const response = await send(path, options);
  if (!response.ok) return [];
  const reply = await readJson(path, response);
  const list = isObject(reply) ? reply[key] : undefined;
  return Array.isArray(list) ? (list as T[]) : [];
}

// The reply's object, or null for a refusal or a reply that holds no object.
export async function getRecord<T>(path: string, options: SendOptions = {}): Promise<T | null> {
  const response = await send(path, options);
  if (!response.ok) return null;
  const reply = await readJson(path, response);
  return isObject(reply) ? (reply as T) : null;
}

// Why the server refused a change: its status and the reply's `error` text ("" when it gave none).
export interface Refusal {
  status: number;
  error: string;
}

// The outcome of a change operation. Reads keep their fixed empty results; a change keeps the
// refusal, so the operator can be told the server's reason.
export type Change<T> = { ok: true; value: T } | { ok: false; refusal: Refusal };

async function refusalOf(response: Response): Promise<Refusal> {
  let error = '';
  try {
    const reply: unknown = JSON.parse(await response.text());
    if (isObject(reply) && typeof reply.error === 'string') error = reply.error;
  } catch {
    // A refusal without a readable reason still has its status.
  }
  return { status: response.status, error };
}

// A change answered with a record (the updated one, or the server's account of what it did).
export async function changeRecord<T>(path: string, options: SendOptions): Promise<Change<T>> {
  const response = await send(path, options);
  if (!response.ok) return { ok: false, refusal: await refusalOf(response) };
  const reply = await readJson(path, response);
  if (!isObject(reply))
    return { ok: false, refusal: { status: response.status, error: 'reply holds no record' } };
  return { ok: true, value: reply as T };
}

// A change whose success is the status alone; the body of a success is never read.
export async function changeStatus(path: string, options: SendOptions): Promise<Change<null>> {
  const response = await send(path, options);
  if (!response.ok) return { ok: false, refusal: await refusalOf(response) };
  return { ok: true, value: null };
}
