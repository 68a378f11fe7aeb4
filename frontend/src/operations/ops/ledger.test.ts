import { describe, expect, it } from 'vitest';
import { confirmed, matchesApproval, pendingNote, readLedgerAddress } from './ledger';

describe('the ledger', () => {
  it.each([
    ['', { tab: 'approvals', q: '', sort: null, id: null }],
    [
      'tab=activity&q=nginx&sort=-expires&id=apr_1',
      { tab: 'activity', q: 'nginx', sort: '-expires', id: 'apr_1' },
    ],
    ['tab=other', { tab: 'approvals', q: '', sort: null, id: null }],
  ])('reads the address %j', (query, expected) => {
    expect(readLedgerAddress(new URLSearchParams(query))).toEqual(expected);
  });

  it.each([
    ['I confirm', true],
    ['  i CONFIRM ', true],
    ['confirm', false],
    ['', false],
  ])('"%s" confirms a destructive approval: %s', (text, ok) => {
    expect(confirmed(text)).toBe(ok);
  });

  it('finds approvals by subject and action', () => {
    expect(matchesApproval({ subject: 'host:EDGE-01', action: 'reboot' }, 'edge')).toBe(true);
    expect(matchesApproval({ subject: null, action: 'prune snapshots' }, 'SNAP')).toBe(true);
    expect(matchesApproval({ subject: null, action: 'reboot' }, 'edge')).toBe(false);
  });

  it.each([
    [null, 3, 3, null],
    [{ shown: 200, limit: 200 }, 180, 503, '180 of 503 pending approvals (the newest 200 of every status)'],
    [{ shown: 200, limit: 200 }, 180, null, '200 shown; the server may hold more'],
    [{ shown: 200, limit: 200 }, 180, 180, null],
  ] as const)('a cut %j with %i pending shown of %j reads %j', (cut, shown, total, text) => {
    expect(pendingNote(cut, shown, total)).toBe(text);
  });
});
