import { describe, expect, it } from 'vitest';
import type { Link } from '../../data/live';
import type { ResourceState } from '../../data/resource';
import { clockTime, cutNote, present } from './freshness';

const at = new Date(2026, 11, 31, 18, 42).getTime();
// The operator's locale decides between 18:42 and 06:42 PM.
const asOf = `As of ${clockTime(at)}`;
const live: Link = { state: 'live' };
const locked = { kind: 'refused', status: 500, reason: 'database is locked' } as const;
const state = (extra: Partial<ResourceState<string[]>>): ResourceState<string[]> => ({
  data: null,
  failure: null,
  loading: false,
  ...extra,
});

describe('what a view shows of its data', () => {
  it.each([
    ['nothing yet', state({ loading: true }), live, { phase: 'loading' }],
    ['a first load refused', state({ failure: locked }), live, { phase: 'failed', failure: locked }],
    ['data, fresh', state({ data: { value: ['a'], at, cut: null } }), live, { phase: 'ready', stale: null }],
    [
      'data after a refused refresh',
      state({ data: { value: ['a'], at, cut: null }, failure: locked }),
      live,
      { phase: 'ready', stale: `${asOf} — couldn't refresh: Server error (500): database is locked` },
    ],
    [
      'data while the stream is away',
      state({ data: { value: ['a'], at, cut: null } }),
      { state: 'reconnecting', since: at },
      { phase: 'ready', stale: `${asOf} — reconnecting to the server` },
    ],
    [
      'data after the session expired',
      state({ data: { value: [], at, cut: null } }),
      { state: 'expired' },
      { phase: 'ready', value: [], stale: `${asOf} — your session has expired` },
    ],
  ] as const)('%s', (_name, given, link, expected) => {
    expect(present(given, link)).toMatchObject(expected);
  });

  it.each([
    [null, 5009, null],
    [{ shown: 200, limit: 200 }, 5009, 'newest 200 of 5,009'],
    [{ shown: 200, limit: 200 }, null, '200 shown; the server may hold more'],
    // The summary says the page holds everything.
    [{ shown: 200, limit: 200 }, 200, null],
  ] as const)('a cut %j with the total %j reads %j', (cut, total, text) => {
    expect(cutNote(cut, total)).toBe(text);
  });
});
