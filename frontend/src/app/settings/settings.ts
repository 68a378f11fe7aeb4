import type { ClientBuild } from '../../data/about';
import { describeFailure, type Outcome } from '../../data/outcome';

// What the Settings view says, as pure functions of what the data layer knows.

export interface SignInState {
  token: boolean; // a static bearer token is kept
  signedOn: boolean; // single sign-on tokens are held
  user: string | null;
}

export function serverLine(apiUrl: string): string {
  return apiUrl || "This page's own server";
}

export function signInLine({ token, signedOn, user }: SignInState): string {
  if (signedOn) return user ? `Single sign-on, as ${user}` : 'Single sign-on';
  if (token) return 'A bearer token';
  return 'Not signed in';
}

export function buildLine(build: ClientBuild): string {
  return build.build && build.build !== 'unknown' ? `${build.version} (${build.build})` : build.version;
}

// The server's version as its replies name it; a server that names none, or could not be asked, says so.
export function serverVersionLine(outcome: Outcome<string | null> | null): string {
  if (!outcome) return 'Asking…';
  if (!outcome.ok) return `Unknown: ${describeFailure(outcome.failure)}`;
  return outcome.value?.trim() || 'Not named by the server';
}

// The three switches of the desktop section and what a change of each is called in a toast.
export type DesktopSwitch = 'autoStart' | 'notifications' | 'checkForUpdates';

export function switchReport(which: DesktopSwitch, on: boolean): { success: string; failure: string } {
  const names: Record<DesktopSwitch, [string, string]> = {
    autoStart: ['Halvo starts when you log in', 'Halvo no longer starts when you log in'],
    notifications: ['Notifications turned on', 'Notifications turned off'],
    checkForUpdates: ['Automatic update check turned on', 'Automatic update check turned off'],
  };
  const failures: Record<DesktopSwitch, string> = {
    autoStart: 'Could not change start at login',
    notifications: 'Could not change notifications',
    checkForUpdates: 'Could not change the automatic update check',
  };
  return { success: names[which][on ? 0 : 1], failure: failures[which] };
}
