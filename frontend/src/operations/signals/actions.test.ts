import { beforeEach, describe, expect, it, vi } from 'vitest';

const api = vi.hoisted(() => ({ ackSignal: vi.fn(), muteSignal: vi.fn(), resolveSignal: vi.fn() }));
const toast = vi.hoisted(() => ({ notifySuccess: vi.fn(), notifyRefusal: vi.fn() }));
vi.mock('../../data/api', () => api);
vi.mock('../../ui/toast/toast', () => toast);

import { actionsFor, muteDeadline, runSignalAction } from './actions';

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

  it.each([
    ['ack', 'ackSignal', 'Signal acknowledged', 'Acknowledge failed'],
    ['mute', 'muteSignal', 'Signal muted for 1h', 'Mute failed'],
    ['resolve', 'resolveSignal', 'Signal resolved', 'Resolve failed'],
  ] as const)(
    '%s reports success, a refusal with its reason, and no reply',
    async (action, call, ok, failed) => {
      api[call].mockResolvedValueOnce({ ok: true, value: { id: 's' } });
      expect(await runSignalAction(action, 's', 0)).toBe(true);
      expect(toast.notifySuccess).toHaveBeenLastCalledWith(ok);

      const refusal = { status: 409, error: 'signal is resolved' };
      api[call].mockResolvedValueOnce({ ok: false, refusal });
      expect(await runSignalAction(action, 's', 0)).toBe(false);
      expect(toast.notifyRefusal).toHaveBeenLastCalledWith(failed, refusal);

      api[call].mockRejectedValueOnce(new Error('no reply'));
      expect(await runSignalAction(action, 's', 0)).toBe(false);
      expect(toast.notifyRefusal).toHaveBeenLastCalledWith(failed, undefined);
    },
  );
});
