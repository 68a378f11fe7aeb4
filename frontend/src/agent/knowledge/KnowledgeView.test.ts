import { cleanup, fireEvent, render, screen } from '@testing-library/svelte';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { Outcome } from '../../data/outcome';
import type { KnowledgeDigest, SearchKnowledgeItem } from '../../data/records';

const api = vi.hoisted(() => ({
  searches: [] as Array<{ query: string; answer: (outcome: Outcome<SearchKnowledgeItem[]>) => void }>,
  digest: null as Outcome<KnowledgeDigest> | null,
}));
vi.mock('../../data/api', async (original) => ({
  ...(await original<typeof import('../../data/api')>()),
  fetchRecentKnowledge: Object.assign(vi.fn(), { outcome: vi.fn(async () => api.digest) }),
  searchKnowledge: Object.assign(vi.fn(), {
    outcome: (query: string) =>
      new Promise<Outcome<SearchKnowledgeItem[]>>((answer) => api.searches.push({ query, answer })),
  }),
}));

import KnowledgeView from './KnowledgeView.svelte';
import { SizingObserver } from '../../../tests/support/sizingObserver';

const note = {
  slug: 'doc:a',
  title: 'A note',
  kind: 'note',
  agent_authored: false,
  tags: [],
  updated_at: '',
};
const result = (title: string): SearchKnowledgeItem => ({ slug: `doc:${title}`, title, type: 'runbook' });
const ok = <T>(value: T): Outcome<T> => ({ ok: true, value });

beforeEach(() => {
  vi.stubGlobal('ResizeObserver', SizingObserver);
  api.digest = ok({ stats: { total: 1, by_kind: {}, agent_authored: 0, last_7d: 0 }, items: [note] });
});
afterEach(() => {
  cleanup();
  api.searches.length = 0;
});

const counter = (caption: string) => document.querySelector(`[data-counter="${caption}"]`);

describe('the knowledge view', () => {
  it('shows the newest search, and a search of spaces hides the results without a request', async () => {
    render(KnowledgeView);
    const field = screen.getByRole('searchbox', { name: 'Search knowledge' });
    const form = screen.getByRole('search');
    await fireEvent.input(field, { target: { value: 'old' } });
    await fireEvent.submit(form);
    await fireEvent.input(field, { target: { value: 'new' } });
    await fireEvent.submit(form);
    api.searches[1]!.answer(ok([result('Newer')]));
    expect(await screen.findByText('1 result for "new"')).toBeInTheDocument();
    api.searches[0]!.answer(ok([result('Older')]));
    await new Promise((resolve) => setTimeout(resolve, 0));
    expect(screen.queryByText('Older')).toBeNull();
    expect(screen.queryByText('A note')).toBeNull();

    await fireEvent.input(field, { target: { value: '   ' } });
    await fireEvent.submit(form);
    expect(await screen.findByText('A note')).toBeInTheDocument();
    expect(screen.queryByText('Newer')).toBeNull();
    expect(api.searches.map((s) => s.query)).toEqual(['old', 'new']);
    expect(field).toHaveValue('   ');
  });

  it.each([
    [
      { kind: 'refused', status: 500, reason: 'database is locked' },
      'Server error (500): database is locked',
    ],
    [{ kind: 'no-reply', reason: '', timedOut: true }, 'No reply from the server within 15 s'],
  ] as const)(
    'a failed digest says why, with "—" for the counters and never "No knowledge yet."',
    async (failure, why) => {
      api.digest = { ok: false, failure };
      render(KnowledgeView);
      expect(await screen.findByTestId('load-failure')).toHaveTextContent(
        `Couldn't load recent knowledge: ${why}`,
      );
      expect(counter('Total notes')).toHaveTextContent('—');
      expect(counter('Runbooks / investigations')).toHaveTextContent('—');
      expect(screen.queryByText('No knowledge yet.')).toBeNull();
    },
  );

  it('a refused search says why, with Retry, instead of "No results found."', async () => {
    render(KnowledgeView);
    const field = screen.getByRole('searchbox', { name: 'Search knowledge' });
    await fireEvent.input(field, { target: { value: 'nginx' } });
    await fireEvent.submit(screen.getByRole('search'));
    api.searches[0]!.answer({ ok: false, failure: { kind: 'refused', status: 403, reason: 'viewer role' } });
    expect(await screen.findByTestId('load-failure')).toHaveTextContent('Not allowed (403): viewer role');
    expect(screen.queryByText('No results found.')).toBeNull();
    await fireEvent.click(screen.getByRole('button', { name: 'Retry' }));
    expect(api.searches.map((s) => s.query)).toEqual(['nginx', 'nginx']);
  });
});
