import type { Approval } from '../../data/records';
import { cutNote } from '../../ui/load';
import type { Cut } from '../../data/outcome';

export const APPROVAL_COLUMNS = ['subject', 'action', 'risk', 'status', 'expires'] as const;
export type ApprovalColumn = (typeof APPROVAL_COLUMNS)[number];
export type LedgerTab = 'approvals' | 'activity';

const riskRank: Record<string, number> = { destructive: 3, config_mutation: 2 };

export function approvalSortValue(approval: Approval, column: ApprovalColumn): string | number {
  switch (column) {
    case 'subject':
      return approval.subject ?? '';
    case 'action':
      return approval.action ?? '';
    case 'risk':
      return riskRank[approval.risk_class] ?? 1;
    case 'status':
      return approval.status ?? '';
    case 'expires': {
      const at = Date.parse(approval.expires_at ?? '');
      return Number.isNaN(at) ? -Infinity : at;
    }
  }
}

export function matchesApproval(approval: Pick<Approval, 'subject' | 'action'>, text: string): boolean {
  const q = text.trim().toLowerCase();
  if (!q) return true;
  return (
    (approval.subject ?? '').toLowerCase().includes(q) || (approval.action ?? '').toLowerCase().includes(q)
  );
}

// What the ledger's address holds: the tab, a text filter, the sort and an approval to show.
export interface LedgerAddress {
  tab: LedgerTab;
  q: string;
  sort: string | null;
  id: string | null;
}

export function readLedgerAddress(query: URLSearchParams): LedgerAddress {
  return {
    tab: query.get('tab') === 'activity' ? 'activity' : 'approvals',
    q: query.get('q') ?? '',
    sort: query.get('sort'),
    id: query.get('id'),
  };
}

// Gated decisions of this class are confirmed in words, as in the chat's approval card.
export function needsConfirmation(approval: Pick<Approval, 'risk_class'>): boolean {
  return approval.risk_class === 'destructive';
}

export const CONFIRM_WORDS = 'I confirm';

export function confirmed(text: string): boolean {
  return text.trim().toLowerCase() === CONFIRM_WORDS.toLowerCase();
}

// The approvals page holds every status, so a cut page says how many pending ones it holds of all
// the summary counts; without the summary it says the server may hold more.
export function pendingNote(
  cut: Cut | null,
  pendingShown: number,
  pendingTotal: number | null,
): string | null {
  if (!cut) return null;
  if (pendingTotal != null && pendingTotal > pendingShown)
    return `${pendingShown.toLocaleString()} of ${pendingTotal.toLocaleString()} pending approvals (the newest ${cut.shown} of every status)`;
  if (pendingTotal != null) return null;
  return cutNote(cut, null);
}

export { approvalName } from '../../ui/fleet/names';
