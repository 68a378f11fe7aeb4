import { derived, get, type Readable } from 'svelte/store';
import { getConnection } from './connection';
import { resync } from './resync';
import { hasTokens, refreshAccessToken } from './signon';
import { pageStore, readonly } from './state';
import { pageVisible } from './visibility';

// Whether the server still accepts the page's credentials. A 401 anywhere puts the whole console
// into one signed-out state: a sign-on first gets one silent refresh; a static token, or a refresh
// the server refuses, ends the session until the operator signs in again. Polling and the live
// stream rest meanwhile.
export type SessionState =
  | { state: 'active' }
  | { state: 'expired'; via: 'token' | 'sign-on'; server: string };

const current = pageStore<SessionState>(() => ({ state: 'active' }));

export const session: Readable<SessionState> = readonly(current);

// True while requests may go out on their own: the page is shown and the session is not expired.
export const requestsAllowed: Readable<boolean> = derived(
  [pageVisible, current],
  ([visible, state]) => visible && state.state === 'active',
);

function expire(via: 'token' | 'sign-on'): void {
  if (get(current).state === 'expired') return;
  current.set({ state: 'expired', via, server: getConnection().apiUrl });
}

// A request was answered 401. True when a sign-on's access token was renewed and the request is
// worth sending once more; false when the session has ended (or the renewal got no answer at all,
// which says nothing about the sign-on: the request simply fails).
export async function sessionRefused(): Promise<boolean> {
  if (get(current).state === 'expired') return false;
  if (!hasTokens()) {
    expire('token');
    return false;
  }
  if (await refreshAccessToken()) return true;
  if (!hasTokens()) expire('sign-on');
  return false;
}

// The operator signed in again or connected anew: requests go out again and every shown view
// reloads.
export function resumeSession(): void {
  if (get(current).state === 'active') return;
  current.set({ state: 'active' });
  resync();
}
