import { hasBridge, method, type ShellInfo, type ShellSettings, type UpdateCheck } from './bridge';
import { forgetConnection } from './connection';
import { signOut } from './signon';

// The shell's own settings and state, through the bridge. Every call ends in a value or a reason;
// in a browser there is no bridge and the calls are not made.
export type ShellOutcome<T> = { ok: true; value: T } | { ok: false; reason: string };

async function call<T>(run: () => Promise<T>): Promise<ShellOutcome<T>> {
  try {
    return { ok: true, value: await run() };
  } catch (error) {
    const message = (error as { message?: unknown } | null)?.message;
    return { ok: false, reason: typeof message === 'string' && message ? message : String(error) };
  }
}

export const inShell = hasBridge;

export function loadShellSettings(): Promise<ShellOutcome<ShellSettings>> {
  return call(() => method('GetSettings')());
}

export function saveShellSettings(changes: Partial<ShellSettings>): Promise<ShellOutcome<ShellSettings>> {
  return call(() => method('SaveSettings')(changes));
}

export function loadAutoStart(): Promise<ShellOutcome<boolean>> {
  return call(() => method('GetAutoStart')());
}

// Writes or removes the start-at-login entry; the value is the state afterwards.
export function setAutoStart(on: boolean): Promise<ShellOutcome<boolean>> {
  return call(async () => {
    await method(on ? 'EnableAutoStart' : 'DisableAutoStart')();
    return on;
  });
}

export function checkForUpdates(): Promise<ShellOutcome<UpdateCheck>> {
  return call(() => method('CheckForUpdates')());
}

export function loadShellInfo(): Promise<ShellOutcome<ShellInfo>> {
  return call(() => method('GetShellInfo')());
}

// Sign out and forget this server: inside the shell its keychain item goes and its watcher stops
// first; only then is the page's own storage (the connection and the sign-on's tokens) cleared, so
// a refusal leaves everything as it was for another try.
export async function signOutAndForget(): Promise<ShellOutcome<null>> {
  if (hasBridge()) {
    const cleared = await call(() => method('ClearConfig')());
    if (!cleared.ok) return cleared;
  }
  forgetConnection();
  signOut();
  return { ok: true, value: null };
}
