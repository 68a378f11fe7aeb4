import { apiUrlFor, getConnection } from './connection';
import { getAccessToken, hasTokens } from './signon';

// How a request reaches the server: the connection's address with the sign-on's access token,
// else the connection's static token.
export function isConfigured(): boolean {
  return Boolean(getConnection().token) || hasTokens();
}

function bearerToken(): string | null {
  const access = getAccessToken();
  if (access) return access;
  return getConnection().token || null;
}

export function authHeader(): string | null {
  const token = bearerToken();
  return token ? `Bearer ${token}` : null;
}

export function apiFetch(path: string, options: RequestInit = {}): Promise<Response> {
  const headers = new Headers({ 'Content-Type': 'application/json' });
  new Headers(options.headers).forEach((value, name) => headers.set(name, value));
  const auth = authHeader();
  if (auth) headers.set('Authorization', auth);
  return fetch(apiUrlFor(path), { ...options, headers });
}

// For connections that cannot carry headers, such as the live event stream.
export function streamUrl(path: string): string {
  const url = apiUrlFor(path);
  const token = bearerToken();
  if (!token) return url;
  return `${url}${url.includes('?') ? '&' : '?'}token=${encodeURIComponent(token)}`;
}
