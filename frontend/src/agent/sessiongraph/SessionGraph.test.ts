import { cleanup, fireEvent, render, screen } from '@testing-library/svelte';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { GraphView } from '../../data/records';
import { openSession } from '../../data/chat';
import { FakeServer } from '../../../tests/support/fakeChatServer';
import SessionGraph from './SessionGraph.svelte';

const api = vi.hoisted(() => ({ fetchGraph: vi.fn(), live: [] as Array<(event: unknown) => void> }));
vi.mock('../../data/api', async (importOriginal) => ({
  ...(await importOriginal<object>()),
  fetchGraph: api.fetchGraph,
}));
vi.mock('../../data/live', async (importOriginal) => ({
  ...(await importOriginal<object>()),
  followLiveEvents: (_matches: unknown, onEvent: (event: unknown) => void) => {
    api.live.push(onEvent);
    return () => api.live.splice(api.live.indexOf(onEvent), 1);
  },
}));

const entity = (slug: string, health = 'healthy') => ({
  id: slug,
  slug,
  type: slug.split(':')[0]!,
  name: slug,
  health,
});
const views: Record<string, GraphView> = {
  'service:nginx': {
    nodes: [entity('service:nginx'), entity('host:web-01')],
    edges: [{ source: 'service:nginx', target: 'host:web-01', type: 'runs_on' }],
  },
  'host:web-01': { nodes: [entity('host:web-01')], edges: [] },
  'host:db-01': { nodes: [entity('host:db-01', 'down')], edges: [] },
};

let server: FakeServer;
beforeEach(() => {
  server = new FakeServer().install();
  api.fetchGraph.mockImplementation(async ({ root }: { root: string }) => views[root] ?? null);
});
afterEach(() => {
  cleanup();
  vi.clearAllMocks();
});

const node = (slug: string) => document.querySelector(`[data-slug="${slug}"]`) as SVGGElement;

async function press(slug: string, moveBy = 0) {
  await fireEvent.pointerDown(node(slug), { button: 0, pointerId: 1 });
  if (moveBy) await fireEvent.pointerMove(node(slug), { pointerId: 1, clientX: moveBy, clientY: moveBy });
  await fireEvent.pointerUp(node(slug), { pointerId: 1 });
}

describe('the session graph', () => {
  it('selects on click, dims what is unrelated, keeps the selection through a drag, and clears on a second click', async () => {
    server.stored.set('s1', [
      {
        id: 'm1',
        role: 'user',
        content: 'restart service:nginx on host:web-01, and look at host:db-01 and host:gone.',
      },
    ]);
    openSession('s1');
    render(SessionGraph);
    await vi.waitFor(() => expect(document.querySelectorAll('[data-testid="graph-node"]')).toHaveLength(3));
    // The most recently mentioned first.
    expect(api.fetchGraph.mock.calls.map((c) => c[0].root)).toEqual([
      'host:gone',
      'host:db-01',
      'host:web-01',
      'service:nginx',
    ]);
    expect(screen.getByTestId('graph-count')).toHaveTextContent('3 entities');

    // A health change announced on the stream recolours its node.
    const fill = () => node('host:db-01').querySelector('circle.node')!.getAttribute('fill');
    expect(fill()).toBe('var(--color-destructive)');
    for (const handler of api.live)
      handler({ type: 'health.changed', data: { slug: 'host:db-01', from: 'down', to: 'healthy' } });
    await vi.waitFor(() => expect(fill()).toBe('var(--color-success)'));

    await press('service:nginx');
    expect(node('service:nginx')).toHaveAttribute('aria-pressed', 'true');
    expect(node('host:web-01')).toHaveAttribute('opacity', '1');
    expect(node('host:db-01')).toHaveAttribute('opacity', '0.35');
    expect(screen.getByTestId('graph-details')).toHaveTextContent('Relations (1)');

    await press('host:db-01', 40);
    expect(node('service:nginx')).toHaveAttribute('aria-pressed', 'true');

    await press('service:nginx');
    expect(node('service:nginx')).toHaveAttribute('aria-pressed', 'false');
    expect(screen.queryByTestId('graph-details')).toBeNull();

    await fireEvent.keyDown(node('host:db-01'), { key: 'Enter' });
    expect(node('host:db-01')).toHaveAttribute('aria-pressed', 'true');
  });

  it('shows the illustration while no mentioned entity is known', async () => {
    server.stored.set('s2', [{ id: 'm1', role: 'user', content: 'is host:gone there? Service:Nginx?' }]);
    openSession('s2');
    render(SessionGraph);
    await vi.waitFor(() => expect(api.fetchGraph).toHaveBeenCalledTimes(1));
    expect(screen.getByTestId('graph-empty')).toHaveTextContent(
      'Entities Velis explores in this conversation appear here',
    );
  });
});
