import { describe, expect, it } from 'vitest';
import { createRowActions } from './rows';

function deferred() {
  let resolve!: (ok: boolean) => void;
  const promise = new Promise<boolean>((r) => (resolve = r));
  return { promise, resolve };
}

describe('row actions', () => {
  it('keeps each row busy while its own request runs, and refuses a second one for it', async () => {
    const rows = createRowActions();
    const a = deferred();
    const b = deferred();
    const first = rows.run('a', () => a.promise);
    const second = rows.run('b', () => b.promise);
    expect([rows.busy('a'), rows.busy('b'), rows.busy('c')]).toEqual([true, true, false]);
    expect(await rows.run('a', async () => true)).toBe(false);

    b.resolve(false);
    expect(await second).toBe(false);
    // A failure frees only its own row, at once.
    expect([rows.busy('a'), rows.busy('b')]).toEqual([true, false]);
    a.resolve(true);
    expect(await first).toBe(true);
  });

  it('holds a changed row until a load that started after the change is applied', async () => {
    const rows = createRowActions();
    const before = rows.loadStarted();
    await rows.run('a', async () => true);
    expect(rows.busy('a')).toBe(true);
    // The reply of a load begun before the change still shows the old row.
    rows.loadApplied(before);
    expect(rows.busy('a')).toBe(true);
    rows.loadApplied(rows.loadStarted());
    expect(rows.busy('a')).toBe(false);
  });

  it('releases changed rows, but not rows in flight, when a load fails', async () => {
    const rows = createRowActions();
    await rows.run('done', async () => true);
    const pending = deferred();
    void rows.run('running', () => pending.promise);
    rows.loadFailed();
    expect([rows.busy('done'), rows.busy('running')]).toEqual([false, true]);
    pending.resolve(false);
  });

  it('frees the row when the action throws', async () => {
    const rows = createRowActions();
    await expect(rows.run('a', () => Promise.reject(new Error('boom')))).rejects.toThrow('boom');
    expect(rows.busy('a')).toBe(false);
  });
});
