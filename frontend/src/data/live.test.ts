import { get } from 'svelte/store';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { fetchSummary } from './api/inventory';
import { saveConnection } from './connection';
import {
  acquireLiveStream,
  acquireSummary,
  connectionState,
  link,
  liveEvents,
  summary,
  summaryStatus,
  totalSignals,
} from './live';
import type { Summary } from './records';
import { resyncs } from './resync';
import { resumeSession } from './session';
import { resetPageState } from './state';

vi.mock('./signon', () => ({ hasTokens: () => false, getAccessToken: () => null }));
vi.mock('./api/inventory', () => ({ fetchSummary: { outcome: vi.fn() } }));

class FakeEventSource {
  static readonly CONNECTING = 0;
  static readonly OPEN = 1;
  static readonly CLOSED = 2;
  static all: FakeEventSource[] = [];

  readyState = FakeEventSource.CONNECTING;
  closed = false;
  onopen: (() => void) | null = null;
  onmessage: ((message: MessageEvent) => void) | null = null;
  onerror: (() => void) | null = null;

  constructor(readonly url: string) {
    FakeEventSource.all.push(this);
  }

  open() {
    this.readyState = FakeEventSource.OPEN;
    this.onopen?.();
  }

  send(data: unknown) {
    this.onmessage?.(
      new MessageEvent('message', { data: typeof data === 'string' ? data : JSON.stringify(data) }),
    );
  }

  // `gaveUp` is the browser failing the connection for good (an error status) instead of retrying.
  fail(gaveUp = false) {
    this.readyState = gaveUp ? FakeEventSource.CLOSED : FakeEventSource.CONNECTING;
    this.onerror?.();
  }

  close() {
    this.closed = true;
    this.readyState = FakeEventSource.CLOSED;
  }
}

const latest = () => FakeEventSource.all.at(-1)!;
const summaryA: Summary = { approvals_pending: 1, signals_by_severity: { critical: 2 } };
const summaryB: Summary = { approvals_pending: 4 };
const fetchSummaryMock = vi.mocked(fetchSummary.outcome);
const read = (value: Summary) => ({ ok: true as const, value });

beforeEach(() => {
  vi.useFakeTimers();
  vi.stubGlobal('EventSource', FakeEventSource);
  FakeEventSource.all = [];
  localStorage.clear();
  resetPageState();
  saveConnection({ apiUrl: 'http://a', token: 't k' });
  fetchSummaryMock.mockReset();
  fetchSummaryMock.mockResolvedValue(read(summaryA));
});

afterEach(() => {
  resetPageState();
  vi.useRealTimers();
  vi.unstubAllGlobals();
});

describe('live stream', () => {
  it('shares one connection between holders and reopens after the last release', () => {
    const releaseA = acquireLiveStream();
    const releaseB = acquireLiveStream();
    expect(FakeEventSource.all).toHaveLength(1);
    expect(latest().url).toBe('http://a/api/v1/events/stream?token=t%20k');
    expect(get(connectionState)).toBe('connecting');

    latest().open();
    expect(get(connectionState)).toBe('open');
    latest().fail();
    expect(get(connectionState)).toBe('closed');
    latest().open();
    expect(get(connectionState)).toBe('open');

    releaseA();
    releaseA(); // a second call must not drop B's reference
    expect(latest().closed).toBe(false);
    releaseB();
    expect(latest().closed).toBe(true);
    expect(get(connectionState)).toBe('open');

    acquireLiveStream();
    expect(FakeEventSource.all).toHaveLength(2);
    expect(get(connectionState)).toBe('connecting');
  });

  it('keeps the newest 200 events, newest first, and drops messages that are not JSON objects', () => {
    acquireLiveStream();
    for (let id = 1; id <= 201; id++) latest().send({ id, type: 'signal.raised' });
    const events = get(liveEvents);
    expect(events).toHaveLength(200);
    expect(events[0]!.id).toBe(201);
    expect(events.at(-1)!.id).toBe(2);

    for (const junk of ['not json', '42', 'null', '[1]']) latest().send(junk);
    expect(get(liveEvents)).toBe(events);
  });

  it('tries again itself when the browser gives up, staying "closed" until it opens', () => {
    acquireLiveStream();
    const first = latest();
    first.fail(true);
    vi.advanceTimersByTime(5_000);
    expect(first.closed).toBe(true);
    expect(FakeEventSource.all).toHaveLength(2);
    expect(get(connectionState)).toBe('closed');
    first.send({ id: 1, type: 'late' });
    expect(get(liveEvents)).toEqual([]);
    latest().open();
    expect(get(connectionState)).toBe('open');
  });

  it('does not retry after the last release', () => {
    const release = acquireLiveStream();
    latest().fail(true);
    release();
    vi.advanceTimersByTime(60_000);
    expect(FakeEventSource.all).toHaveLength(1);
  });
});

describe('the link in words', () => {
  it("reconnects with backoff after the browser's own retry fails, and resyncs once it is back", async () => {
    vi.setSystemTime(new Date('2026-12-31T18:42:00Z'));
    acquireLiveStream();
    expect(get(link)).toEqual({ state: 'connecting' });
    latest().open();
    expect(get(link)).toEqual({ state: 'live' });
    const resyncsBefore = get(resyncs);

    // Dropped: the browser retries once with Last-Event-ID.
    latest().fail();
    const since = Date.parse('2026-12-31T18:42:00Z');
    expect(get(link)).toEqual({ state: 'reconnecting', since });
    expect(FakeEventSource.all).toHaveLength(1);
    // Its retry fails too: the page takes over, waiting longer each time, up to a cap.
    const gaps: number[] = [];
    for (let attempt = 0; attempt < 5; attempt++) {
      const before = FakeEventSource.all.length;
      latest().fail();
      let waited = 0;
      while (FakeEventSource.all.length === before) {
        vi.advanceTimersByTime(100);
        waited += 100;
      }
      gaps.push(waited);
    }
    expect(gaps[0]).toBeLessThanOrEqual(1_300);
    expect(gaps[2]).toBeGreaterThanOrEqual(3_200);
    expect(Math.max(...gaps)).toBeLessThanOrEqual(4_900);
    expect(get(link)).toEqual({ state: 'reconnecting', since });

    latest().open();
    expect(get(link)).toEqual({ state: 'live' });
    expect(get(resyncs)).toBe(resyncsBefore + 1);
  });

  it('rests while the session has expired and opens again with the next sign-in', async () => {
    fetchSummaryMock.mockResolvedValue({ ok: false, failure: { kind: 'refused', status: 401, reason: '' } });
    acquireLiveStream();
    latest().open();
    // A 401 on any request ends the session (here through the real request layer).
    vi.stubGlobal(
      'fetch',
      vi.fn(async () => Response.json({ error: 'token revoked' }, { status: 401 })),
    );
    const { fetchSignals } = await import('./api/operations');
    await fetchSignals.outcome();
    expect(get(link)).toEqual({ state: 'expired' });
    expect(latest().closed).toBe(true);
    vi.advanceTimersByTime(30_000);
    expect(FakeEventSource.all).toHaveLength(1);

    resumeSession();
    expect(FakeEventSource.all).toHaveLength(2);
  });
});

describe('summary refresher', () => {
  it('refreshes at once, every 30 seconds and on relevant new events only', async () => {
    acquireSummary();
    expect(FakeEventSource.all).toHaveLength(1);
    expect(fetchSummaryMock).toHaveBeenCalledTimes(1);
    await vi.advanceTimersByTimeAsync(30_000);
    expect(fetchSummaryMock).toHaveBeenCalledTimes(2);

    const cases: Array<[number, string, boolean]> = [
      [5, 'signal.raised', true],
      [3, 'signal.raised', false], // not above the last examined id
      [6, 'entity.touched', false],
      [7, 'health.changed', true],
      [8, 'approval.decided', true],
      [9, 'execution.completed', true],
      [10, 'health.changed.extra', false],
      [11, 'signals.raised', false],
    ];
    for (const [id, type, refreshes] of cases) {
      const before = fetchSummaryMock.mock.calls.length;
      latest().send({ id, type });
      // Event-triggered refreshes are at least a second apart.
      await vi.advanceTimersByTimeAsync(1_000);
      expect([type, fetchSummaryMock.mock.calls.length - before]).toEqual([type, refreshes ? 1 : 0]);
    }
  });

  it('keeps the last summary when a refresh is refused or gets no reply', async () => {
    acquireSummary();
    await vi.advanceTimersByTimeAsync(0);
    expect(get(summary)).toEqual(summaryA);

    fetchSummaryMock
      .mockResolvedValueOnce({
        ok: false,
        failure: { kind: 'refused', status: 500, reason: 'database is locked' },
      })
      .mockResolvedValueOnce({ ok: false, failure: { kind: 'no-reply', timedOut: false, reason: '' } });
    await vi.advanceTimersByTimeAsync(30_000);
    expect(get(summary)).toEqual(summaryA);
    expect(get(summaryStatus).failure).toMatchObject({ kind: 'refused', reason: 'database is locked' });
    await vi.advanceTimersByTimeAsync(30_000);
    expect(get(summary)).toEqual(summaryA);

    fetchSummaryMock.mockResolvedValueOnce(read(summaryB));
    await vi.advanceTimersByTimeAsync(30_000);
    expect(get(summary)).toEqual(summaryB);
  });

  it('tries a failed read again within seconds, backing off, and comes back by itself', async () => {
    const refused = {
      ok: false as const,
      failure: { kind: 'refused' as const, status: 500, reason: 'locked' },
    };
    fetchSummaryMock.mockResolvedValue(refused);
    acquireSummary();
    const readsAfter = async (ms: number) => {
      const before = fetchSummaryMock.mock.calls.length;
      await vi.advanceTimersByTimeAsync(ms);
      return fetchSummaryMock.mock.calls.length - before;
    };
    await vi.advanceTimersByTimeAsync(0);
    expect(await readsAfter(2_999)).toBe(0);
    expect(await readsAfter(1)).toBe(1);
    expect(await readsAfter(5_999)).toBe(0);
    expect(await readsAfter(1)).toBe(1);

    fetchSummaryMock.mockResolvedValue(read(summaryB));
    expect(await readsAfter(12_000)).toBe(1);
    expect(get(summaryStatus)).toMatchObject({ failure: null, data: { value: summaryB } });
    // Answered again, it is back on the timer alone (the next tick is 30 s after the start).
    expect(await readsAfter(8_999)).toBe(0);
    expect(await readsAfter(1)).toBe(1);
  });

  it('stops its timer and stream with the last release, keeping the summary and the examined id', async () => {
    const releaseA = acquireSummary();
    const releaseB = acquireSummary();
    latest().send({ id: 4, type: 'signal.raised' });
    await vi.advanceTimersByTimeAsync(0);
    releaseA();
    expect(latest().closed).toBe(false);
    releaseB();
    expect(latest().closed).toBe(true);
    const calls = fetchSummaryMock.mock.calls.length;
    await vi.advanceTimersByTimeAsync(120_000);
    expect(fetchSummaryMock).toHaveBeenCalledTimes(calls);
    expect(get(summary)).toEqual(summaryA);

    // Coming back re-examines the held newest event, which was already seen.
    acquireSummary();
    expect(fetchSummaryMock).toHaveBeenCalledTimes(calls + 1);
  });

  it('forgets the events, the examined id and the summary when the server changes', async () => {
    const release = acquireSummary();
    latest().send({ id: 50, type: 'signal.raised' });
    await vi.advanceTimersByTimeAsync(0);
    release();

    saveConnection({ apiUrl: 'http://b', token: 't' });
    fetchSummaryMock.mockResolvedValue(read(summaryB));
    acquireSummary();
    expect(get(liveEvents)).toEqual([]);
    expect(get(summary)).toBeNull();
    await vi.advanceTimersByTimeAsync(0);
    const calls = fetchSummaryMock.mock.calls.length;
    latest().send({ id: 1, type: 'signal.raised' });
    await vi.advanceTimersByTimeAsync(1_000);
    expect(fetchSummaryMock).toHaveBeenCalledTimes(calls + 1);
  });

  it('ignores a summary from the old server that arrives after the switch', async () => {
    let answerOld: (value: ReturnType<typeof read>) => void = () => {};
    fetchSummaryMock.mockReturnValueOnce(new Promise((resolve) => (answerOld = resolve)));
    const release = acquireSummary();
    release();
    saveConnection({ apiUrl: 'http://b' });
    fetchSummaryMock.mockReturnValue(new Promise(() => {}));
    acquireSummary();
    answerOld(read(summaryA));
    await vi.advanceTimersByTimeAsync(0);
    expect(get(summary)).toBeNull();
  });
});

describe('totalSignals', () => {
  it.each([
    [null, 0],
    [{}, 0],
    [{ signals_by_severity: {} }, 0],
    [{ signals_by_severity: { critical: 2, warning: 3, info: 1 } }, 6],
  ])('%j has %i signals', (value, total) => {
    expect(totalSignals(value as Summary | null)).toBe(total);
  });
});
