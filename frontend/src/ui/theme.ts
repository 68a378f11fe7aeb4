import { mode } from 'mode-watcher';

export type Theme = 'light' | 'dark';

// The system's preference, followed live once the frame's ModeWatcher is mounted. Reading it inside
// a component's reactive code re-runs that code when the preference changes.
export function preferredTheme(): Theme {
  return mode.current === 'light' ? 'light' : 'dark';
}
