import { cleanup, render, screen } from '@testing-library/svelte';
import { tick } from 'svelte';
import { afterEach, describe, expect, it, vi } from 'vitest';
import type { DetailLoad } from './load';

const pending = vi.hoisted(() => new Map<string, (result: DetailLoad) => void>());
vi.mock('./load', async (original) => ({
  ...(await original<typeof import('./load')>()),
  loadEntityDetail: (slug: string) => new Promise<DetailLoad>((resolve) => pending.set(slug, resolve)),
}));

import { found } from './detail.fixture';
import EntityDetailPanel from './EntityDetailPanel.svelte';

afterEach(() => {
  cleanup();
  pending.clear();
});

describe('the entity panel', () => {
  it('ends on the newest slug when an older load finishes last', async () => {
    const { rerender } = render(EntityDetailPanel, { slug: 'host:first' });
    await tick();
    expect(screen.getByTestId('entity-loading')).toBeInTheDocument();
    await rerender({ slug: 'host:second' });
    pending.get('host:second')!(found({ slug: 'host:second' }));
    await vi.waitFor(() => expect(screen.getByRole('heading', { name: 'host:second' })).toBeInTheDocument());
    pending.get('host:first')!(found({ slug: 'host:first' }));
    await new Promise((resolve) => setTimeout(resolve, 0));
    await tick();
    expect(screen.getByRole('heading', { name: 'host:second' })).toBeInTheDocument();
    expect(screen.queryByText('host:first')).toBeNull();
  });

  it.each([
    ['missing', { status: 'missing' }, 'Entity "host:gone" not found.'],
    [
      'refused',
      { status: 'failed', failure: { kind: 'refused', status: 500, reason: 'database is locked' } },
      'Couldn\'t load "host:gone": Server error (500): database is locked',
    ],
    [
      'unanswered',
      { status: 'failed', failure: { kind: 'no-reply', timedOut: true, reason: '' } },
      'Couldn\'t load "host:gone": No reply from the server within 15 s',
    ],
  ] as const)('says what happened when the entity is %s', async (_case, result, line) => {
    render(EntityDetailPanel, { slug: 'host:gone' });
    await tick();
    pending.get('host:gone')!(result as DetailLoad);
    expect(await screen.findByText(line)).toBeInTheDocument();
    expect(screen.queryByRole('button', { name: /Details/ })).toBeNull();
  });
});
