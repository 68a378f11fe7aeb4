import { adoptConnection, getConnection, saveConnection } from './connection';
import { desktopSignOn } from './desktopSignOn';
import { resumeSession } from './session';
import { forgetReturn, rememberReturn } from './signInReturn';
import { DESKTOP_OIDC_PREFIX, startLogin } from './signon';

// Signs in again to the server the page is connected to, by single sign-on. In a browser the page
// leaves for the identity provider and comes back with a fresh start, at the place it left; inside
// the shell the shell runs the sign-on and the session resumes where it was. Fails with the
// reason, as the connect screen shows it.
export async function signInAgain(signal?: AbortSignal): Promise<void> {
  const { apiUrl } = getConnection();
  saveConnection({ apiUrl, token: '' });
  adoptConnection({ apiUrl, token: '' });
  try {
    rememberReturn();
    await startLogin();
  } catch (error) {
    forgetReturn();
    const message = error instanceof Error ? error.message : '';
    if (!message.startsWith(DESKTOP_OIDC_PREFIX)) throw new Error(message || 'OIDC login failed');
    await desktopSignOn(message.slice(DESKTOP_OIDC_PREFIX.length), signal);
    resumeSession();
  }
}
