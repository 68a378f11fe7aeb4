import { get } from 'svelte/store';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { Approval, Signal } from '../../data/records';

const api = vi.hoisted(() => ({
  ackSignal: vi.fn(),
  muteSignal: vi.fn(),
  resolveSignal: vi.fn(),
  decideApproval: vi.fn(),
  fetchSignals: { outcome: vi.fn() },
  fetchApprovals: { outcome: vi.fn() },
}));
const toasts = vi.hoisted(() => ({ success: vi.fn(), error: vi.fn() }));
vi.mock('../../data/api', () => api);
vi.mock('svelte-sonner', () => ({ toast: toasts }));

import { slugEntry } from './entries';
import { actEntries, approvalLink, readVerb, signalEntries, signalLink } from './work';
import { refreshWork, workIndex } from './workIndex';
import { resetPageState } from '../../data/state';

const signal = (id: string, state: string, extra: Partial<Signal> = {}): Signal => ({
  id,
  kind: 'backup_stale',
  target: 'service:backup-agent',
  severity: 'critical',
  state,
  occurrence_count: 1,
  last_seen_at: '2026-12-01T12:00:00Z',
  ...extra,
});
const approval = (id: string, extra: Partial<Approval> = {}): Approval => ({
  id,
  action: 'restart_service',
  subject: 'service:nginx',
  risk_class: 'service_restart',
  status: 'pending',
  expires_at: '2026-12-01T13:00:00Z',
  ...extra,
});

const go = vi.fn();
const live = { blocked: null, go, now: () => Date.parse('2026-12-01T12:00:00Z') };

beforeEach(() => {
  vi.clearAllMocks();
  resetPageState();
});
afterEach(() => resetPageState());

describe('what the query asks for', () => {
  it.each([
    ['ack', { verb: 'ack', rest: '' }],
    ['ACKNOW backup', { verb: 'ack', rest: 'backup' }],
    ['mute  web 01', { verb: 'mute', rest: 'web 01' }],
    ['res nas', { verb: 'resolve', rest: 'nas' }],
    ['appro nginx', { verb: 'approve', rest: 'nginx' }],
    ['deny', { verb: 'deny', rest: '' }],
    // Two letters are too few to be sure; a longer word is not the verb.
    ['ac backup', null],
    ['approvals', null],
    ['restart nginx', null],
    ['backup ack', null],
  ])('%j reads as %j', (query, reading) => {
    expect(readVerb(query)).toEqual(reading);
  });

  it.each([
    ['host:web-01-s120', 'host:web-01-s120'],
    ['  disk:nas-01:bay1 ', 'disk:nas-01:bay1'],
    ['dataset:tank/backups', 'dataset:tank/backups'],
    ['host web', null],
    ['host:', null],
    [':web', null],
    ['web-01', null],
    ['host::x', null],
  ])('%j is the slug %j', (query, slug) => {
    expect(slugEntry(query)?.slug ?? null).toBe(slug);
  });
});

describe('opening a signal or an approval', () => {
  it.each([
    ['raised', '#/signals?id=sig+1'],
    ['acknowledged', '#/signals?id=sig+1'],
    ['muted', '#/signals?tab=muted&id=sig+1'],
    ['resolved', '#/signals?tab=resolved&id=sig+1'],
  ])('a %s signal opens under its tab', (state, link) => {
    expect(signalLink(signalEntries([signal('sig 1', state)])[0]!)).toBe(link);
  });

  it('an approval opens in the ledger', () => {
    expect(approvalLink({ id: 'apr/1' })).toBe('#/ops?id=apr%2F1');
  });
});

describe('acting from the palette', () => {
  const signals = [
    signal('s1', 'raised'),
    signal('s2', 'acknowledged'),
    signal('s3', 'muted'),
    signal('s4', 'resolved'),
  ];
  const approvals = [
    approval('a1'),
    approval('a2', { risk_class: 'destructive', action: 'delete', subject: 'lxc:old' }),
    approval('a3', { status: 'approved' }),
  ];
  const ids = (verb: Parameters<typeof actEntries>[0]) =>
    actEntries(verb, signals, approvals, live).map((entry) => entry.id);

  it('offers each verb only on what allows it', () => {
    expect(ids('ack')).toEqual(['ack-s1']);
    expect(ids('mute')).toEqual(['mute-s1', 'mute-s2', 'mute-s3']);
    expect(ids('resolve')).toEqual(['resolve-s1', 'resolve-s2', 'resolve-s3']);
    expect(ids('approve')).toEqual(['approve-a1', 'approve-a2']);
    expect(ids('deny')).toEqual(['deny-a1', 'deny-a2']);
  });

  it('sends the change once, names its object in the toast, and offers what the record allows after it', async () => {
    api.ackSignal.mockResolvedValue({ ok: true, value: signal('s1', 'acknowledged') });
    api.fetchSignals.outcome.mockResolvedValue({ ok: true, value: signals });
    api.fetchApprovals.outcome.mockResolvedValue({ ok: true, value: approvals });
    refreshWork();
    await vi.waitFor(() => expect(get(workIndex).signals.items).toHaveLength(4));

    const [ack] = actEntries('ack', get(workIndex).signals.items, [], live);
    expect(ack!.label).toBe('Acknowledge backup_stale on service:backup-agent');
    ack!.run();
    // While it is on its way, it is not offered again.
    expect(actEntries('ack', get(workIndex).signals.items, [], live)).toEqual([]);
    await vi.waitFor(() =>
      expect(toasts.success).toHaveBeenCalledWith('Signal backup_stale on service:backup-agent acknowledged'),
    );
    expect(api.ackSignal).toHaveBeenCalledExactlyOnceWith('s1');
    expect(actEntries('ack', get(workIndex).signals.items, [], live)).toEqual([]);
    expect(actEntries('mute', get(workIndex).signals.items, [], live).map((e) => e.id)).toContain('mute-s1');
  });

  it('mutes for an hour from the moment it is chosen, and reports a refusal with its reason', async () => {
    api.muteSignal.mockResolvedValue({
      ok: false,
      failure: { kind: 'refused', status: 409, reason: 'already resolved' },
    });
    actEntries('mute', signals, [], live)[0]!.run();
    await vi.waitFor(() =>
      expect(toasts.error).toHaveBeenCalledWith('Mute failed: backup_stale on service:backup-agent', {
        description: 'Refused by the server (409): already resolved',
      }),
    );
    expect(api.muteSignal).toHaveBeenCalledWith('s1', new Date('2026-12-01T13:00:00Z'));
  });

  it('sends a decision, but leaves a destructive approval to the ledger’s confirmation', async () => {
    api.decideApproval.mockResolvedValue({ ok: true, value: {} });
    const [plain, destructive] = actEntries('approve', [], approvals, live);
    plain!.run();
    await vi.waitFor(() =>
      expect(toasts.success).toHaveBeenCalledWith('Approval approved: restart_service on service:nginx'),
    );
    expect(api.decideApproval).toHaveBeenCalledExactlyOnceWith('a1', 'approve');

    expect(destructive!.detail).toMatch(/confirm it in Operations/);
    destructive!.run();
    expect(go).toHaveBeenCalledWith('#/ops?id=a2');
    expect(api.decideApproval).toHaveBeenCalledTimes(1);
    // Denying asks for no confirmation anywhere.
    actEntries('deny', [], approvals, live)[1]!.run();
    await vi.waitFor(() => expect(api.decideApproval).toHaveBeenLastCalledWith('a2', 'deny'));
  });

  it('lists actions with the reason while nothing can be sent', () => {
    const blocked = { ...live, blocked: 'Reconnecting to the server…' };
    const [ack] = actEntries('ack', signals, [], blocked);
    expect(ack!.disabled).toBe('Reconnecting to the server…');
    // Opening the ledger is not a change, so it stays open to the operator.
    expect(actEntries('approve', [], approvals, blocked).map((e) => e.disabled)).toEqual([
      'Reconnecting to the server…',
      undefined,
    ]);
  });
});
