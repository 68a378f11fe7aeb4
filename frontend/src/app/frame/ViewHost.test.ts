import { render, screen } from '@testing-library/svelte';
import { tick } from 'svelte';
import { describe, expect, it, vi } from 'vitest';
import { defineView } from '../registry';
import { text } from '../../data/routes';
import Harness from './ViewHostHarness.test.svelte';
import Probe from './ViewHostProbe.test.svelte';

describe('ViewHost', () => {
  it('keeps the loaded component when only the props change', async () => {
    const load = vi.fn(async () => ({ default: Probe }));
    const view = defineView({ id: 'probe', title: () => text('probe'), load, props: () => ({ label: '' }) });
    const { rerender } = render(Harness, { view, label: 'first' });
    const shown = await screen.findByText('first');
    await rerender({ view, label: 'second' });
    await tick();
    // The same element, updated in place: the view was not mounted again.
    expect(screen.getByText('second')).toBe(shown);
    expect(load).toHaveBeenCalledOnce();
  });
});
