// The width of the task panel at the right of the chat, which the operator drags.
export const panelWidthKey = 'halvo-rail-width';
export const minPanelWidth = 260;
export const maxPanelWidth = 620;
export const defaultPanelWidth = 320;

export function clampPanelWidth(width: number): number {
  return Math.min(maxPanelWidth, Math.max(minPanelWidth, width));
}

// The stored width when it is a number in range; otherwise the default.
export function readPanelWidth(): number {
  let stored: string | null = null;
  try {
    stored = localStorage.getItem(panelWidthKey);
  } catch {
    return defaultPanelWidth;
  }
  if (stored === null || stored.trim() === '') return defaultPanelWidth;
  const width = Number(stored);
  return Number.isFinite(width) && width >= minPanelWidth && width <= maxPanelWidth
    ? width
    : defaultPanelWidth;
}

export function storePanelWidth(width: number): void {
  try {
    localStorage.setItem(panelWidthKey, String(width));
  } catch {
    // Without storage the width lasts as long as the view.
  }
}

// The panel sits at the right, so moving the pointer left widens it.
export function draggedWidth(startWidth: number, startX: number, x: number): number {
  return clampPanelWidth(startWidth + (startX - x));
}
