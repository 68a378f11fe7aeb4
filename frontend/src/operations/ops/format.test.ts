import { describe, expect, it } from 'vitest';
import type { Approval } from '../../data/records';
import {
  executionStatusVariant,
  formatAge,
  formatDuration,
  isCancellable,
  riskVariant,
  splitApprovals,
} from './format';

describe('formatDuration', () => {
  it.each([
    [null, '—'],
    [undefined, '—'],
    [0, '0ms'],
    [12.5, '12.5ms'],
    [999, '999ms'],
    [1000, '1s'],
    [1499, '1s'],
    [1500, '2s'],
    [59_499, '59s'],
    [59_500, '1m 0s'],
    [125_000, '2m 5s'],
    [3_600_000, '60m 0s'],
  ])('%s ms → %s', (ms, text) => {
    expect(formatDuration(ms)).toBe(text);
  });
});

describe('formatAge', () => {
  const now = Date.parse('2026-12-01T12:00:00.000Z');
  const ago = (seconds: number) => new Date(now - seconds * 1000).toISOString();
  it.each([
    [ago(-30), 'just now'],
    [ago(59.4), 'just now'],
    [ago(59.6), '1m ago'],
    [ago(59 * 60 + 59), '59m ago'],
    [ago(3600), '1h ago'],
    [ago(25 * 3600), '1d ago'],
    [ago(9 * 86400), '9d ago'],
    ['yesterday-ish', ''],
    ['1970-01-01T00:00:00Z', ''],
    [null, ''],
  ])('%s → %j', (timestamp, text) => {
    expect(formatAge(timestamp, now)).toBe(text);
  });
});

describe('badge colours and cancelling', () => {
  it.each([
    ['destructive', 'destructive'],
    ['config_mutation', 'secondary'],
    ['read_only', 'default'],
    [null, 'default'],
  ])('risk %s is %s', (risk, variant) => {
    expect(riskVariant(risk)).toBe(variant);
  });

  it.each([
    ['failed', 'destructive', false],
    ['denied', 'destructive', false],
    ['revoked', 'destructive', false],
    ['cancelled', 'destructive', false],
    ['completed', 'default', false],
    ['running', 'secondary', true],
    ['approved', 'secondary', true],
    ['pending_approval', 'outline', true],
    ['queued', 'outline', false],
  ])('status %s is %s, cancellable %s', (status, variant, cancellable) => {
    expect(executionStatusVariant(status)).toBe(variant);
    expect(isCancellable({ status })).toBe(cancellable);
  });
});

describe('splitApprovals', () => {
  const approval = (id: number, status: string): Approval => ({
    id: `apr_${id}`,
    action: 'restart',
    risk_class: 'config_mutation',
    status,
    expires_at: '2026-12-01T13:00:00Z',
  });

  it('keeps pending ones apart and the first 20 decided ones in server order', () => {
    const list = [
      approval(0, 'pending'),
      ...Array.from({ length: 25 }, (_, i) => approval(i + 1, i % 2 ? 'approved' : 'denied')),
      approval(99, 'pending'),
    ];
    const { pending, decided } = splitApprovals(list);
    expect(pending.map((a) => a.id)).toEqual(['apr_0', 'apr_99']);
    expect(decided.map((a) => a.id)).toEqual(Array.from({ length: 20 }, (_, i) => `apr_${i + 1}`));
  });

  it('treats every status but exactly "pending" as decided', () => {
    const { pending, decided } = splitApprovals([approval(1, 'Pending'), approval(2, 'expired')]);
    expect(pending).toEqual([]);
    expect(decided).toHaveLength(2);
  });
});
