import { cleanup, fireEvent, render, screen } from '@testing-library/svelte';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { emptyGraphInfo } from '../graph/EntityGraph.svelte';
import GraphToolbar from './GraphToolbar.svelte';

afterEach(() => cleanup());

function toolbar(info = emptyGraphInfo) {
  const onCommit = vi.fn();
  const onReset = vi.fn();
  render(GraphToolbar, {
    root: '',
    depth: 2,
    search: '',
    activeNodeTypes: new Set<string>(),
    activeRelTypes: new Set<string>(),
    info,
    onCommit,
    onReset,
  });
  return { onCommit, onReset };
}

describe('the graph toolbar', () => {
  it('reloads on a committed root or depth only: Enter once, leaving a changed field once', async () => {
    const { onCommit } = toolbar();
    const root = screen.getByRole('textbox', { name: 'Root entity' });
    await fireEvent.input(root, { target: { value: 'host:web' } });
    expect(onCommit).not.toHaveBeenCalled();
    await fireEvent.keyDown(root, { key: 'Enter' });
    // The browser follows Enter with a change event for the same text.
    await fireEvent.change(root);
    expect(onCommit).toHaveBeenCalledTimes(1);
    const depth = screen.getByRole('spinbutton', { name: 'Depth' });
    await fireEvent.input(depth, { target: { value: '9' } });
    await fireEvent.change(depth);
    expect(onCommit).toHaveBeenCalledTimes(2);
    expect(depth).toHaveValue(5);
  });

  it('says how many nodes are drawn, whether the server cut the graph, and the zoom', () => {
    toolbar({ ...emptyGraphInfo, visibleCount: 2000, truncated: true, zoomPct: 32 });
    expect(screen.getByTestId('graph-status')).toHaveTextContent('2000 nodes · truncated · 32%');
    cleanup();
    toolbar({ ...emptyGraphInfo, visibleCount: 19, zoomPct: 134 });
    expect(screen.getByTestId('graph-status')).toHaveTextContent(/^19 nodes · 134%$/);
  });
});
