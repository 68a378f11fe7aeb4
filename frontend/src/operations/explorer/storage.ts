// What the explorer remembers between visits. Storage may be unavailable (private modes, a
// blocked origin): then the defaults hold and nothing is kept.

export type ExplorerMode = 'graph' | 'table';

export const modeKey = 'halvo-kb-view';
export const widthKey = 'halvo-kb-detail-width';
export const minPaneWidth = 320;
export const maxPaneWidth = 900;
export const defaultPaneWidth = 420;

function read(key: string): string | null {
  try {
    return localStorage.getItem(key);
  } catch {
    return null;
  }
}

function write(key: string, value: string): void {
  try {
    localStorage.setItem(key, value);
  } catch {
    // Not kept; the view goes on with the value in hand.
  }
}

export function readMode(): ExplorerMode {
  return read(modeKey) === 'table' ? 'table' : 'graph';
}

export function writeMode(mode: ExplorerMode): void {
  write(modeKey, mode);
}

export function clampPaneWidth(width: number): number {
  return Math.min(maxPaneWidth, Math.max(minPaneWidth, width));
}

export function readPaneWidth(): number {
  const stored = read(widthKey);
  const width = stored === null || stored.trim() === '' ? NaN : Number(stored);
  return Number.isFinite(width) && width >= minPaneWidth && width <= maxPaneWidth ? width : defaultPaneWidth;
}

export function writePaneWidth(width: number): void {
  write(widthKey, String(width));
}
