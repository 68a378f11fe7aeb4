import { get } from 'svelte/store';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { fetchSummary } from './api/inventory';
import { saveConnection } from './connection';
import {
  acquireLiveStream,
  acquireSummary,
  connectionState,
  liveEvents,
  summary,
  totalSignals,
} from './live';
import type { Summary } from './records';
import { resetPageState } from './state';

vi.mock('./signon', () => ({ hasTokens: () => false, getAccessToken: () => null }));
vi.mock('./api/inventory', () => ({ fetchSummary: vi.fn() }));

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
const fetchSummaryMock = vi.mocked(fetchSummary);

beforeEach(() => {
  vi.useFakeTimers();
  vi.stubGlobal('EventSource', FakeEventSource);
  FakeEventSource.all = [];
  localStorage.clear();
  resetPageState();
  saveConnection({ apiUrl: 'http://a', token: 't k' });
  fetchSummaryMock.mockReset();
  fetchSummaryMock.mockResolvedValue(summaryA);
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

    fetchSummaryMock.mockResolvedValueOnce(null).mockRejectedValueOnce(new Error('down'));
    await vi.advanceTimersByTimeAsync(60_000);
    expect(get(summary)).toEqual(summaryA);

    fetchSummaryMock.mockResolvedValueOnce(summaryB);
    await vi.advanceTimersByTimeAsync(30_000);
    expect(get(summary)).toEqual(summaryB);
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
    fetchSummaryMock.mockResolvedValue(summaryB);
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
    let answerOld: (value: Summary) => void = () => {};
    fetchSummaryMock.mockReturnValueOnce(new Promise((resolve) => (answerOld = resolve)));
    const release = acquireSummary();
    release();
    saveConnection({ apiUrl: 'http://b' });
    fetchSummaryMock.mockReturnValue(new Promise(() => {}));
    acquireSummary();
    answerOld(summaryA);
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
