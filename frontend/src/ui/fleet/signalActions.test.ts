import { beforeEach, describe, expect, it, vi } from 'vitest';

const api = vi.hoisted(() => ({ ackSignal: vi.fn(), muteSignal: vi.fn(), resolveSignal: vi.fn() }));
const sonner = vi.hoisted(() => ({ toast: { success: vi.fn(), error: vi.fn() } }));
vi.mock('../../data/api', () => api);
vi.mock('svelte-sonner', () => sonner);

import { actionsFor, muteDeadline, runSignalAction, signalName } from './signalActions';

beforeEach(() => vi.clearAllMocks());

describe('signal actions', () => {
  it.each([
    ['raised', ['ack', 'mute', 'resolve']],
    ['acknowledged', ['mute', 'resolve']],
    ['acting', ['mute', 'resolve']],
    ['muted', ['mute', 'resolve']],
    ['resolved', []],
    ['failed', []],
    ['something else', []],
    [null, []],
  ])('a %s signal offers %j', (state, actions) => {
    expect(actionsFor(state)).toEqual(actions);
  });

  it('mutes until one hour after the click, as 24 characters of UTC with milliseconds', () => {
    const deadline = muteDeadline(Date.parse('2025-03-01T13:05:09.123Z')).toISOString();
    expect(deadline).toBe('2025-03-01T14:05:09.123Z');
    expect(deadline).toHaveLength(24);
  });

  const signal = { id: 's', kind: 'backup_stale', target: 'host:db-01' };
  it.each([
    [
      'ack',
      'ackSignal',
      'Signal backup_stale on host:db-01 acknowledged',
      'Acknowledge failed: backup_stale on host:db-01',
    ],
    [
      'mute',
      'muteSignal',
      'Signal backup_stale on host:db-01 muted for 1h',
      'Mute failed: backup_stale on host:db-01',
    ],
    [
      'resolve',
      'resolveSignal',
      'Signal backup_stale on host:db-01 resolved',
      'Resolve failed: backup_stale on host:db-01',
    ],
  ] as const)(
    '%s names the signal, and reports a refusal with its reason and no reply in words',
    async (action, call, ok, failed) => {
      api[call].mockResolvedValueOnce({ ok: true, value: { id: 's' } });
      expect(await runSignalAction(action, signal, 0)).toBe(true);
      expect(sonner.toast.success).toHaveBeenLastCalledWith(ok);

      api[call].mockResolvedValueOnce({
        ok: false,
        failure: { kind: 'refused', status: 409, reason: 'signal is resolved' },
      });
      expect(await runSignalAction(action, signal, 0)).toBe(false);
      expect(sonner.toast.error).toHaveBeenLastCalledWith(failed, {
        description: 'Refused by the server (409): signal is resolved',
      });

      api[call].mockResolvedValueOnce({
        ok: false,
        failure: { kind: 'no-reply', timedOut: true, reason: '' },
      });
      expect(await runSignalAction(action, signal, 0)).toBe(false);
      expect(sonner.toast.error).toHaveBeenLastCalledWith(failed, {
        description: 'No reply from the server within 15 s',
      });
    },
  );

  it('names a signal without a target by its kind alone', () => {
    expect(signalName({ kind: 'disk_full', target: null })).toBe('disk_full');
  });
});
