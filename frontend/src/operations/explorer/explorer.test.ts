import { afterEach, describe, expect, it, vi } from 'vitest';
import type { Entity } from '../../data/records';
import { inLayer, layerFor, layerQueries, typeLayersOf } from './layers';
import { readMode, readPaneWidth, writeMode } from './storage';
import { filterEntities, healthRank, nextSort, sortEntities } from './table';

describe('layers', () => {
  it.each([
    ['host', 'compute', 'fleet'],
    ['ups', 'physical', 'fleet'],
    ['router', 'network', 'network'],
    ['certificate', 'external', 'network'],
    ['service', 'software', 'services'],
    ['pool', 'storage', 'storage'],
    ['user', 'identity', 'identity'],
    ['runbook', 'cognition', 'knowledge'],
    ['document', 'software', 'knowledge'],
    ['task', 'cognition', null],
    ['gadget', 'mystery', null],
  ])('%s of domain %s is in %s', (type, domain, layer) => {
    expect(layerFor(type, domain)).toBe(layer);
  });

  it('queries a layer domain by domain, and knowledge type by type, in the table order', () => {
    expect(layerQueries('fleet')).toEqual([{ domain: 'compute' }, { domain: 'physical' }]);
    expect(layerQueries('network')).toEqual([{ domain: 'network' }, { domain: 'external' }]);
    expect(layerQueries('knowledge')).toEqual([
      { type: 'document' },
      { type: 'investigation' },
      { type: 'runbook' },
    ]);
  });

  it('counts a type the ontology does not know as in every layer', () => {
    const map = typeLayersOf([
      { name: 'host', domain: 'compute' },
      { name: 'task', domain: 'cognition' },
    ]);
    expect([inLayer(map, 'host', 'fleet'), inLayer(map, 'host', 'network')]).toEqual([true, false]);
    expect([inLayer(map, 'task', 'fleet'), inLayer(map, 'newcomer', 'storage')]).toEqual([false, true]);
  });
});

describe('table order and filter', () => {
  const e = (slug: string, health?: string, name = ''): Entity => ({
    id: slug,
    slug,
    name,
    type: 't',
    health,
  });
  const rows = [
    e('a', 'healthy'),
    e('b'),
    e('c', 'down'),
    e('d', 'stale'),
    e('e', 'unknown'),
    e('f', 'degraded'),
    e('g'),
  ];

  it('health ascending puts the unmonitored first, then down, degraded, stale, unknown, healthy', () => {
    const up = sortEntities(rows, { column: 'health', direction: 'asc' }).map((r) => r.slug);
    expect(up).toEqual(['b', 'g', 'c', 'f', 'd', 'e', 'a']);
    // Descending is the exact reverse, ties included.
    expect(sortEntities(rows, { column: 'health', direction: 'desc' }).map((r) => r.slug)).toEqual(
      [...up].reverse(),
    );
    expect(healthRank('on fire')).toBe(healthRank('unknown'));
  });

  it('text columns sort lower-cased, missing values first', () => {
    const named = [
      e('x', undefined, 'beta'),
      e('y', undefined, 'Alpha'),
      { ...e('z'), name: undefined as never },
    ];
    expect(sortEntities(named, { column: 'name', direction: 'asc' }).map((r) => r.slug)).toEqual([
      'z',
      'y',
      'x',
    ]);
  });

  it('a second click on the sorted column reverses it; another column starts ascending', () => {
    const bySlug = { column: 'slug', direction: 'asc' } as const;
    expect(nextSort(bySlug, 'slug')).toEqual({ column: 'slug', direction: 'desc' });
    expect(nextSort({ column: 'slug', direction: 'desc' }, 'name')).toEqual({
      column: 'name',
      direction: 'asc',
    });
  });

  it('filters by type and by trimmed text in slug or name, in any case', () => {
    const fleet = [
      { ...e('host:web-01'), type: 'host' },
      { ...e('lxc:proxy', undefined, 'Web proxy'), type: 'lxc' },
      { ...e('host:db-01'), type: 'host' },
    ];
    expect(filterEntities(fleet, '  WEB ', 'all').map((r) => r.slug)).toEqual(['host:web-01', 'lxc:proxy']);
    expect(filterEntities(fleet, 'web', 'host').map((r) => r.slug)).toEqual(['host:web-01']);
    expect(filterEntities(fleet, '', 'lxc')).toHaveLength(1);
  });
});

describe('what the explorer keeps', () => {
  afterEach(() => {
    localStorage.clear();
    vi.restoreAllMocks();
  });

  it.each([
    [null, 'graph'],
    ['graph', 'graph'],
    ['TABLE', 'graph'],
    ['table', 'table'],
  ])('a stored mode of %s opens in %s mode', (stored, mode) => {
    if (stored !== null) localStorage.setItem('halvo-kb-view', stored);
    expect(readMode()).toBe(mode);
  });

  it.each([
    [null, 420],
    ['320', 320],
    ['900', 900],
    ['1000', 420],
    ['319.5', 420],
    ['wide', 420],
    ['', 420],
    ['640.5', 640.5],
  ])('a stored width of %s opens the pane at %f', (stored, width) => {
    if (stored !== null) localStorage.setItem('halvo-kb-detail-width', stored);
    expect(readPaneWidth()).toBe(width);
  });

  it('goes on with the defaults when storage refuses', () => {
    vi.spyOn(Storage.prototype, 'getItem').mockImplementation(() => {
      throw new Error('denied');
    });
    vi.spyOn(Storage.prototype, 'setItem').mockImplementation(() => {
      throw new Error('denied');
    });
    expect(() => writeMode('table')).not.toThrow();
    expect([readMode(), readPaneWidth()]).toEqual(['graph', 420]);
  });
});
