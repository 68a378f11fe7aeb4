import { describe, expect, it } from 'vitest';
import { resolveRoute } from '../app/registry';
import { entityHash, readRoute } from './routes';
import { VIEWS } from '../app/views';

describe('readRoute', () => {
  it.each([
    ['', { view: 'overview', viewArgument: '' }],
    ['#', { view: 'overview', viewArgument: '' }],
    ['#/', { view: 'overview', viewArgument: '' }],
    ['#/ops', { view: 'ops', viewArgument: '' }],
    ['#/entity/host:a/b', { view: 'entity', viewArgument: 'host:a/b' }],
    ['#/entity', { view: 'entity', viewArgument: '' }],
    ['#/chat/', { view: 'chat', viewArgument: '' }],
    ['#/entity/doc:a%20b%2Fc', { view: 'entity', viewArgument: 'doc:a b/c' }],
    ['#/entity/bad%zz', { view: 'entity', viewArgument: 'bad%zz' }],
    ['#/signals?tab=muted&severity=critical', { view: 'signals', viewArgument: '' }],
    ['#/ops?id=apr_1', { view: 'ops', viewArgument: '' }],
    ['#/entity/doc:what?', { view: 'entity', viewArgument: 'doc:what?' }],
  ])('%j reads as %j', (hash, route) => {
    expect(readRoute(hash)).toEqual({ route });
  });

  it.each(['#/graph', '#/graph/anything', '#/entities', '#/entities/host:a/b'])(
    '%s redirects to the explorer',
    (hash) => {
      expect(readRoute(hash)).toEqual({ redirect: '#/kb' });
    },
  );

  it.each(['host:web-01', 'doc:50% done', 'doc:a#b', 'doc:what?/next', 'doc:a%20b'])(
    "an entity's address reads back as its slug %j",
    (slug) => {
      expect(readRoute(entityHash(slug))).toEqual({ route: { view: 'entity', viewArgument: slug } });
    },
  );

  it('does not redirect names that only start like an old address', () => {
    expect(readRoute('#/graphs')).toEqual({ route: { view: 'graphs', viewArgument: '' } });
  });
});

describe('content and title of a route', () => {
  it.each([
    ['#/overview', 'overview', { kind: 'text', text: 'overview' }],
    ['', 'overview', { kind: 'text', text: 'overview' }],
    ['#/kb', 'kb', { kind: 'text', text: 'Fleet explorer' }],
    ['#/entity/host:a/b', 'entity', { kind: 'text', text: 'host:a/b', verbatim: true }],
    ['#/ops', 'ops', { kind: 'text', text: 'ops' }],
    ['#/signals', 'signals', { kind: 'text', text: 'signals' }],
    ['#/knowledge', 'knowledge', { kind: 'text', text: 'knowledge' }],
    ['#/learning', 'learning', { kind: 'text', text: 'learning' }],
    ['#/chat', 'chat', { kind: 'breadcrumb' }],
    ['#/entity', 'chat', { kind: 'text', text: '' }],
    ['#/entity/', 'chat', { kind: 'text', text: '' }],
    ['#/nowhere/else', 'chat', { kind: 'text', text: 'nowhere' }],
  ])('%j shows %s titled %j', (hash, content, title) => {
    const reading = readRoute(hash);
    if (!('route' in reading)) throw new Error('unexpected redirect');
    const target = resolveRoute(reading.route, VIEWS);
    expect(target.view?.id).toBe(content);
    expect(target.title).toEqual(title);
  });
});
