import { describe, expect, it, vi } from 'vitest';
import type { GraphView } from '../../data/records';
import type { ChatEntry } from '../../data/chat';
import { placeLabels, shortLabel } from './labels';
import { nodeRadius, SessionGraphModel } from './model';
import { recentMentions, slugsInText } from './slugs';

describe('slugs in text', () => {
  it.each([
    ['Restarting service:nginx, then host:web-01.', ['service:nginx', 'host:web-01']],
    ['Depends on (lxc:old-test); see [pool:tank].', ['lxc:old-test', 'pool:tank']],
    ['Service:Nginx and HOST:web-01 and xService:nginx', []],
    ['Run `systemctl restart service:nginx` on `host:web-01`', ['service:nginx', 'host:web-01']],
    ['volume:tank:data/vm-101_disk.0 is full', ['volume:tank:data/vm-101_disk.0']],
    ['host:web-01 host:web-01 and again host:web-01...', ['host:web-01']],
    ['see https://docs.example.lan/x and 10:30 and a:b', ['a:b']],
    ['zfs-pool:tank ends the list:', ['zfs-pool:tank']],
  ])('%s', (text, want) => {
    expect(slugsInText(text)).toEqual(want);
  });

  it('walks texts and nested tool arguments, latest mention first, not tool results', () => {
    const entry = (text: string, args?: Record<string, unknown>, result?: unknown): ChatEntry => ({
      id: text,
      role: 'assistant',
      text,
      tools: args ? [{ id: 't', type: 'tool_result', name: 'x', args, result }] : [],
      pendingApprovals: [],
    });
    const entries = [
      entry('restart service:nginx'),
      entry(
        'checking',
        { target: 'host:web-01', nested: { list: ['lxc:a', { deep: 'pool:tank' }], n: 3 } },
        'host:ignored',
      ),
      entry('service:nginx again and host:db-01'),
    ];
    expect(recentMentions(entries, 10)).toEqual({
      slugs: ['host:db-01', 'service:nginx', 'pool:tank', 'lxc:a', 'host:web-01'],
      total: 5,
    });
    expect(recentMentions(entries, 2)).toEqual({ slugs: ['host:db-01', 'service:nginx'], total: 5 });
  });
});

const entity = (slug: string, type = slug.split(':')[0]!) => ({ id: slug, slug, type, name: slug });

// A small fleet: the nginx service runs on web-01, which its check watches.
const fleet: Record<string, GraphView> = {
  'service:nginx': {
    nodes: [entity('service:nginx'), entity('host:web-01')],
    edges: [{ source: 'service:nginx', target: 'host:web-01', type: 'runs_on' }],
  },
  'host:web-01': {
    nodes: [entity('host:web-01'), entity('service:nginx'), entity('check:web-01-ping')],
    edges: [
      { source: 'service:nginx', target: 'host:web-01', type: 'runs_on' },
      { source: 'check:web-01-ping', target: 'host:web-01', type: 'monitors' },
    ],
  },
  'check:web-01-ping': { nodes: [entity('check:web-01-ping')], edges: [] },
};

function model(batch = 4) {
  let running = 0;
  let most = 0;
  const fetch = vi.fn(async (slug: string) => {
    running += 1;
    most = Math.max(most, running);
    await new Promise((resolve) => setTimeout(resolve, 0));
    running -= 1;
    if (slug === 'host:broken') throw new TypeError('offline');
    return fleet[slug] ?? null;
  });
  return { fetch, graph: new SessionGraphModel(fetch, batch), most: () => most };
}

describe('session graph model', () => {
  it('asks once per slug, a few at a time, also for unknown and failed ones, and draws the edges between mentions', async () => {
    const { fetch, graph, most } = model(2);
    const slugs = ['service:nginx', 'host:gone', 'host:broken', 'host:web-01', 'check:web-01-ping'];
    await Promise.all([graph.fetchMissing(slugs), graph.fetchMissing(slugs)]);
    expect(await graph.fetchMissing(slugs)).toBe(false);
    // host:web-01 came with service:nginx's neighbourhood.
    expect(fetch.mock.calls.map((c) => c[0])).toEqual([
      'service:nginx',
      'host:gone',
      'host:broken',
      'check:web-01-ping',
    ]);
    expect(most()).toBe(2);

    const shown = graph.rebuild(slugs)!;
    expect(shown.nodes.map((n) => `${n.slug}:${n.degree}`)).toEqual(['service:nginx:1', 'host:web-01:1']);
    expect(shown.edges).toEqual([{ source: 'service:nginx', target: 'host:web-01', type: 'runs_on' }]);
    expect(nodeRadius(1)).toBe(7.5);
    expect(nodeRadius(100)).toBe(12);
  });

  it('skips a rebuild for the same set and keeps positions across one', async () => {
    const { graph } = model();
    await graph.fetchMissing(['service:nginx', 'host:web-01']);
    const first = graph.rebuild(['service:nginx'])!;
    first.nodes[0]!.x = 40;
    first.nodes[0]!.y = 60;
    expect(graph.rebuild(['service:nginx', 'host:gone'])).toBeNull();
    const second = graph.rebuild(['host:web-01', 'service:nginx'])!;
    expect(second.nodes.find((n) => n.slug === 'service:nginx')).toMatchObject({ x: 40, y: 60, degree: 1 });
    expect(graph.builds).toBe(2);
  });
});

describe('labels', () => {
  it('are cut to a readable length, and the more important of two that would meet is drawn', () => {
    expect(shortLabel('lxc:paperless-01-s026-archive')).toBe('paperless-01-s0…');
    const shown = placeLabels([
      { slug: 'host:a', x: 100, y: 100, r: 6, priority: 1 },
      { slug: 'host:b', x: 104, y: 102, r: 6, priority: 5 },
      { slug: 'host:far', x: 200, y: 40, r: 6, priority: 0 },
    ]);
    expect([...shown].sort()).toEqual(['host:b', 'host:far']);
  });
});
