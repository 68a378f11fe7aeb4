import Database from '@lucide/svelte/icons/database';
import LayoutDashboard from '@lucide/svelte/icons/layout-dashboard';
import Search from '@lucide/svelte/icons/search';
import ShieldCheck from '@lucide/svelte/icons/shield-check';
import Siren from '@lucide/svelte/icons/siren';
import TrendingUp from '@lucide/svelte/icons/trending-up';
import type { Summary } from '../records';
import { totalSignals } from '../live';

export type BadgeSource = 'approvals' | 'signals';

export interface NavItem {
  id: string;
  label: string;
  icon: typeof LayoutDashboard;
  badge?: BadgeSource;
}

export const NAV_ITEMS: readonly NavItem[] = [
  { id: 'overview', label: 'Overview', icon: LayoutDashboard },
  { id: 'kb', label: 'Knowledge Base', icon: Database },
  { id: 'ops', label: 'Operations', icon: ShieldCheck, badge: 'approvals' },
  { id: 'signals', label: 'Signals', icon: Siren, badge: 'signals' },
  { id: 'knowledge', label: 'Knowledge', icon: Search },
  { id: 'learning', label: 'Learning', icon: TrendingUp },
];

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
