// Where the operator was when they left to sign in again: the identity provider sends the browser
// back to the page without its hash. Kept apart from the sign-in itself, which the start-up does
// not need.
const RETURN_KEY = 'halvo-return-hash';

export function rememberReturn(): void {
  if (window.location.hash) sessionStorage.setItem(RETURN_KEY, window.location.hash);
}

export function forgetReturn(): void {
  sessionStorage.removeItem(RETURN_KEY);
}

// After a completed sign-on: back to that place, unless the address already names one.
export function returnAfterSignIn(): void {
  const hash = sessionStorage.getItem(RETURN_KEY);
  forgetReturn();
  if (!hash || window.location.hash) return;
  const { pathname, search } = window.location;
  window.history.replaceState(window.history.state, '', `${pathname}${search}${hash}`);
}
