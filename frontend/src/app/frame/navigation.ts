import { totalSignals } from '../../data/live';
import type { Summary } from '../../data/records';
import type { BadgeSource, NavIcon } from '../registry';
import { NAV_VIEWS } from '../views';
import type { SummaryFace } from './summaryFace';

export type { BadgeSource };

export interface NavItem {
  id: string;
  label: string;
  icon: NavIcon;
  hint?: string;
  badge?: BadgeSource;
}

export const NAV_ITEMS: readonly NavItem[] = NAV_VIEWS.map(({ id, nav }) => ({
  id,
  label: nav.label,
  icon: nav.icon,
  ...(nav.hint ? { hint: nav.hint } : {}),
  ...(nav.badge ? { badge: nav.badge } : {}),
}));

export interface AttentionCounts {
  approvals: number;
  signals: number;
}

export function attentionCounts(value: Summary | null | undefined): AttentionCounts {
  return { approvals: value?.approvals_pending ?? 0, signals: totalSignals(value) };
}

// `shown` is the id of the view on screen (the chat also stands in for routes that name no view),
// so an item is marked where its view shows, whatever the address says.
export function isActive(item: NavItem, shown: string | undefined): boolean {
  return shown === item.id;
}

// The number on a navigation item: nothing at 0, and a dash while the summary could not be read, so
// an unknown count never reads as none.
export function navBadgeText(item: NavItem, face: SummaryFace): string | null {
  if (!item.badge || face.kind === 'waiting') return null;
  if (face.kind === 'unread') return '—';
  const counts = attentionCounts(face.summary);
  const count = item.badge === 'approvals' ? counts.approvals : counts.signals;
  return count !== 0 ? String(count) : null;
}

function counted(count: number, noun: string): string | null {
  if (count === 0) return null;
  return `${count} ${noun}${count === 1 ? '' : 's'}`;
}

export const approvalBadgeText = (count: number): string | null => counted(count, 'approval');
export const signalBadgeText = (count: number): string | null => counted(count, 'signal');
