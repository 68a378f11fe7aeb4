import { readKey, writeKey } from '../../data/connection';

// What the explorer remembers between visits. Storage may be unavailable (private modes, a
// blocked origin): then the defaults hold and nothing is kept.

export type ExplorerMode = 'graph' | 'table';

export const modeKey = 'halvo-kb-view';
export const widthKey = 'halvo-kb-detail-width';
export const minPaneWidth = 320;
export const maxPaneWidth = 900;
export const defaultPaneWidth = 420;

export function readMode(): ExplorerMode {
  return readKey(modeKey) === 'table' ? 'table' : 'graph';
}

export function writeMode(mode: ExplorerMode): void {
  writeKey(modeKey, mode);
}

export function clampPaneWidth(width: number): number {
  return Math.min(maxPaneWidth, Math.max(minPaneWidth, width));
}

export function readPaneWidth(): number {
  const stored = readKey(widthKey);
  const width = stored === null || stored.trim() === '' ? NaN : Number(stored);
  return Number.isFinite(width) && width >= minPaneWidth && width <= maxPaneWidth ? width : defaultPaneWidth;
}

export function writePaneWidth(width: number): void {
  writeKey(widthKey, String(width));
}
