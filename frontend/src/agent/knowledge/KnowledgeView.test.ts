import { cleanup, fireEvent, render, screen } from '@testing-library/svelte';
import { afterEach, describe, expect, it, vi } from 'vitest';
import type { SearchKnowledgeItem } from '../../data/records';

const searches = vi.hoisted(
  () => [] as Array<{ query: string; answer: (items: SearchKnowledgeItem[]) => void }>,
);
vi.mock('../../data/api', async (original) => ({
  ...(await original<typeof import('../../data/api')>()),
  fetchRecentKnowledge: vi.fn(async () => ({
    stats: { total: 1, by_kind: {}, agent_authored: 0, last_7d: 0 },
    items: [
      { slug: 'doc:a', title: 'A note', kind: 'note', agent_authored: false, tags: [], updated_at: '' },
    ],
  })),
  searchKnowledge: (query: string) =>
    new Promise<SearchKnowledgeItem[]>((answer) => searches.push({ query, answer })),
}));

import KnowledgeView from './KnowledgeView.svelte';

const result = (title: string): SearchKnowledgeItem => ({ slug: `doc:${title}`, title, type: 'runbook' });

afterEach(() => {
  cleanup();
  searches.length = 0;
});

describe('the knowledge search', () => {
  it('shows the newest search, and a search of spaces hides the results without a request', async () => {
    render(KnowledgeView);
    const field = screen.getByRole('searchbox', { name: 'Search knowledge' });
    const form = screen.getByRole('search');
    await fireEvent.input(field, { target: { value: 'old' } });
    await fireEvent.submit(form);
    await fireEvent.input(field, { target: { value: 'new' } });
    await fireEvent.submit(form);
    searches[1]!.answer([result('Newer')]);
    expect(await screen.findByText('1 result for "new"')).toBeInTheDocument();
    searches[0]!.answer([result('Older')]);
    await new Promise((resolve) => setTimeout(resolve, 0));
    expect(screen.queryByText('Older')).toBeNull();
    expect(screen.queryByText('A note')).toBeNull();

    await fireEvent.input(field, { target: { value: '   ' } });
    await fireEvent.submit(form);
    expect(await screen.findByText('A note')).toBeInTheDocument();
    expect(screen.queryByText('Newer')).toBeNull();
    expect(searches.map((s) => s.query)).toEqual(['old', 'new']);
    expect(field).toHaveValue('   ');
  });
});
