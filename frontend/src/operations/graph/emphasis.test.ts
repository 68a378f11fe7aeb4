import { describe, expect, it } from 'vitest';
import type { Entity } from '../../data/records';
import { computeVisibility, edgeStyle, nodeOpacity, type Filters } from './emphasis';
import { buildGraph } from './model';
import { buildScene, emphasisOf, type SceneInputs } from './scene';

// host:a ← service:b (runs_on), service:b → db:c (uses), doc:d documents host:a.
function fixture() {
  const entity = (slug: string, name = slug): Entity => ({ id: slug, slug, name, type: slug.split(':')[0]! });
  const built = buildGraph({
    nodes: [entity('host:a', 'Web DB'), entity('service:b'), entity('db:c'), entity('doc:d')],
    edges: [
      { source: 'service:b', target: 'host:a', type: 'runs_on' },
      { source: 'service:b', target: 'db:c', type: 'uses' },
      { source: 'doc:d', target: 'host:a', type: 'documents' },
    ],
  });
  built.nodes.forEach((node, i) => Object.assign(node, { x: i * 10, y: 0 }));
  return built;
}

const fleet = new Set(['host', 'db']);
function filters(extra: Partial<Filters> = {}): Filters {
  return {
    inLayer: (type) => fleet.has(type),
    activeNodeTypes: fleet,
    activeRelTypes: new Set(['runs_on', 'uses', 'documents']),
    rooted: false,
    ...extra,
  };
}

function inputs(extra: Partial<SceneInputs> = {}): SceneInputs {
  const built = fixture();
  return {
    nodes: built.nodes,
    links: built.links,
    health: {},
    visibility: computeVisibility(built.nodes, built.links, filters()),
    relColors: {},
    hoveredId: null,
    selectedSlug: null,
    search: '',
    ...extra,
  };
}

const slugs = (nodes: Iterable<{ slug: string }>) => [...nodes].map((n) => n.slug).sort();

describe('what is drawn', () => {
  it('without a root, only the layer; with one, neighbours over active relations too', () => {
    const { nodes, links } = fixture();
    expect(slugs(computeVisibility(nodes, links, filters()).visible)).toEqual(['db:c', 'host:a']);
    const rooted = computeVisibility(nodes, links, filters({ rooted: true }));
    expect(slugs(rooted.visible)).toEqual(['db:c', 'doc:d', 'host:a', 'service:b']);
    expect(rooted.edges).toHaveLength(3);
    const b = nodes.find((n) => n.slug === 'service:b')!;
    expect(nodeOpacity(b, rooted, { focus: null, focusSet: null, searchSet: null })).toBe(0.4);
    const withoutDocs = computeVisibility(
      nodes,
      links,
      filters({ rooted: true, activeRelTypes: new Set(['uses']) }),
    );
    expect(slugs(withoutDocs.visible)).toEqual(['db:c', 'host:a', 'service:b']);
    expect(withoutDocs.edges.map((e) => e.type)).toEqual(['uses']);
  });

  it('a node type switched off takes its nodes and every edge that touches them', () => {
    const { nodes, links } = fixture();
    const shown = computeVisibility(
      nodes,
      links,
      filters({ rooted: true, activeNodeTypes: new Set(['db']) }),
    );
    expect(slugs(shown.visible)).toEqual(['db:c', 'service:b']);
    expect(shown.edges.map((e) => e.type)).toEqual(['uses']);
  });
});

describe('emphasis', () => {
  it('a search keeps matching nodes (slug or name, any case) at their base and fades the rest', () => {
    const scene = buildScene(inputs({ search: '  db ' }));
    const looks = Object.fromEntries(scene.nodes.map((l) => [l.node.slug, l]));
    // host:a matches by its name, db:c by its slug.
    expect([looks['host:a']!.opacity, looks['host:a']!.inSearch, looks['host:a']!.alwaysLabelled]).toEqual([
      1,
      true,
      true,
    ]);
    expect(looks['db:c']!.inSearch).toBe(true);
    const plain = buildScene(inputs({ search: 'nothing like it' }));
    expect(plain.nodes.map((l) => l.opacity)).toEqual([0.1, 0.1]);
    expect(plain.edges.every((e) => e.opacity === 0.08)).toBe(true);
  });

  it('hovering a node dims everything outside its neighbourhood and emphasises its edges', () => {
    const rooted = fixture();
    const visibility = computeVisibility(rooted.nodes, rooted.links, filters({ rooted: true }));
    const scene = buildScene({
      ...inputs(),
      nodes: rooted.nodes,
      links: rooted.links,
      visibility,
      hoveredId: 'db:c',
    });
    const opacity = Object.fromEntries(scene.nodes.map((l) => [l.node.slug, l.opacity]));
    expect(opacity).toEqual({ 'host:a': 0.15, 'service:b': 1, 'db:c': 1, 'doc:d': 0.15 });
    const edges = Object.fromEntries(
      scene.edges.map((e) => [e.link.type, [e.opacity, e.width, e.emphasized]]),
    );
    expect(edges).toEqual({
      uses: [0.95, 2, true],
      runs_on: [0.08, 1.2, false],
      documents: [0.08, 1.2, false],
    });
    expect(scene.nodes.find((l) => l.node.slug === 'db:c')!.highlighted).toBe(true);
  });

  it('the selection is the focus when nothing is hovered; a search outranks both', () => {
    const selected = inputs({ selectedSlug: 'host:a' });
    expect(emphasisOf(selected).focus?.slug).toBe('host:a');
    expect(emphasisOf({ ...selected, hoveredId: 'db:c' }).focus?.slug).toBe('db:c');
    const both = inputs({ selectedSlug: 'host:a', search: 'c' });
    const scene = buildScene(both);
    expect(scene.nodes.map((l) => [l.node.slug, l.opacity])).toEqual([
      ['host:a', 0.1],
      ['db:c', 1],
    ]);
    const link = both.links[0]!;
    expect(edgeStyle(link, emphasisOf(both)).opacity).toBe(0.95);
  });
});
