import type { Summary } from '../../data/records';
import { totalSignals } from '../../data/live';
import type { BadgeSource, NavIcon } from '../registry';
import { NAV_VIEWS } from '../views';

export type { BadgeSource };

export interface NavItem {
  id: string;
  label: string;
  icon: NavIcon;
  badge?: BadgeSource;
}

export const NAV_ITEMS: readonly NavItem[] = NAV_VIEWS.map(({ id, nav }) => ({
  id,
  label: nav.label,
  icon: nav.icon,
  ...(nav.badge ? { badge: nav.badge } : {}),
}));

export interface AttentionCounts {
  approvals: number;
  signals: number;
}

export function attentionCounts(value: Summary | null | undefined): AttentionCounts {
  return { approvals: value?.approvals_pending ?? 0, signals: totalSignals(value) };
}

// The conversation is opened from the overview, so the overview stays marked while it is shown.
export function isActive(item: NavItem, view: string): boolean {
  return view === item.id || (item.id === 'overview' && view === 'chat');
}

// The number on a navigation item, or nothing when the count is 0.
export function navBadgeText(item: NavItem, counts: AttentionCounts): string | null {
  if (!item.badge) return null;
  const count = item.badge === 'approvals' ? counts.approvals : counts.signals;
  return count !== 0 ? String(count) : null;
}

function counted(count: number, noun: string): string | null {
  if (count === 0) return null;
  return `${count} ${noun}${count === 1 ? '' : 's'}`;
}

export const approvalBadgeText = (count: number): string | null => counted(count, 'approval');
export const signalBadgeText = (count: number): string | null => counted(count, 'signal');
