import { cleanup, fireEvent, render, screen, within } from '@testing-library/svelte';
import axe from 'axe-core';
import { get } from 'svelte/store';
import { afterEach, beforeAll, describe, expect, it, vi } from 'vitest';
import type { DetailLoad } from './load';

const pending = vi.hoisted(() => new Map<string, (result: DetailLoad) => void>());
vi.mock('./load', async (original) => ({
  ...(await original<typeof import('./load')>()),
  loadEntityDetail: (slug: string) => new Promise<DetailLoad>((resolve) => pending.set(slug, resolve)),
}));

import { found } from './detail.fixture';
import { entityDrawer, openEntityDrawer } from '../../ui/entityDrawer';
import EntityDrawerHost from './EntityDrawerHost.svelte';

// The host fetches the drawer on first use; fetched once here so the tests wait on the drawer only.
beforeAll(() => import('./EntityDetailDrawer.svelte'), 30_000);

afterEach(() => {
  cleanup();
  pending.clear();
});

function hostWithRelation(slug: string, related: string): DetailLoad {
  return found(
    { slug, attributes: { role: 'web' } },
    { relations: [{ source: related, target: slug, type: 'runs_on' }] },
  );
}

async function answer(slug: string, result: DetailLoad) {
  await vi.waitFor(() => expect(pending.has(slug)).toBe(true));
  pending.get(slug)!(result);
}

describe('the entity drawer', () => {
  it('opens from anywhere on a slug, says when it is missing, and closes by its button', async () => {
    render(EntityDrawerHost);
    openEntityDrawer('host:gone');
    const dialog = await screen.findByRole('dialog', { name: 'host:gone' });
    expect(dialog).toHaveAccessibleDescription('Entity detail panel');
    await answer('host:gone', { status: 'missing' });
    expect(await within(dialog).findByText('Entity "host:gone" not found.')).toBeInTheDocument();

    // Layout-bound rules (contrast, sizes) need a real browser; the structure is checked here.
    const results = await axe.run(document.body, { rules: { 'color-contrast': { enabled: false } } });
    const serious = results.violations.filter((v) => v.impact === 'serious' || v.impact === 'critical');
    expect(serious.map((v) => v.id)).toEqual([]);

    await fireEvent.click(within(dialog).getByRole('button', { name: 'Close' }));
    await vi.waitFor(() => expect(screen.queryByRole('dialog')).toBeNull());
    expect(get(entityDrawer)).toMatchObject({ open: false, slug: 'host:gone' });
  });

  it('follows relations in place and comes back to the entity asked for again', async () => {
    render(EntityDrawerHost);
    openEntityDrawer('host:web-01');
    await answer('host:web-01', hostWithRelation('host:web-01', 'service:nginx'));
    const dialog = await screen.findByRole('dialog', { name: 'host:web-01' });
    await fireEvent.click(await within(dialog).findByRole('link', { name: 'service:nginx' }));
    expect(await screen.findByRole('dialog', { name: 'service:nginx' })).toBeInTheDocument();
    await answer('service:nginx', hostWithRelation('service:nginx', 'host:web-01'));
    expect(await screen.findByRole('heading', { name: 'service:nginx' })).toBeInTheDocument();

    pending.clear();
    openEntityDrawer('host:web-01');
    expect(await screen.findByRole('dialog', { name: 'host:web-01' })).toBeInTheDocument();
    await answer('host:web-01', hostWithRelation('host:web-01', 'service:nginx'));
    expect(await screen.findByRole('heading', { name: 'host:web-01' })).toBeInTheDocument();
  });
});
