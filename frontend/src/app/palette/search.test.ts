import { describe, expect, it } from 'vitest';
import { prepare, prepareQuery, scoreToken } from './match';
import { sessionEntries } from './entries';
import { search, type Candidate, type Source } from './results';

function candidate(key: string, ...texts: string[]): Candidate {
  return { key, fields: texts.map(prepare) };
}

// A little of the demo fleet, and the views and actions the palette offers beside it.
const views = [
  candidate('view:overview', 'Overview'),
  candidate('view:kb', 'Knowledge Base', 'kb'),
  candidate('view:ops', 'Operations', 'ops'),
  candidate('view:signals', 'Signals'),
  candidate('view:knowledge', 'Knowledge'),
];
const actions = [candidate('action:new-task', 'New task', 'chat conversation velis')];
const entities = [
  candidate('entity:host:web-01', 'host:web-01', 'Web 01'),
  candidate('entity:check:web-01-ping', 'check:web-01-ping'),
  candidate('entity:disk:nas-01:bay1', 'disk:nas-01:bay1', 'nas-01 bay1'),
  candidate('entity:host:nas-01', 'host:nas-01', 'NAS 01'),
  candidate('entity:service:nginx', 'service:nginx', 'nginx'),
  candidate('entity:lxc:signal-bot', 'lxc:signal-bot', 'Signal bot'),
  candidate('entity:dataset:tank/backups:daily', 'dataset:tank/backups:daily'),
];

const sources: Source<Candidate>[] = [
  { id: 'views', candidates: views, limit: 10, idle: true },
  { id: 'actions', candidates: actions, limit: 8, idle: true },
  { id: 'entities', candidates: entities, limit: 3 },
];

const first = (query: string, recent: string[] = []) =>
  search(prepareQuery(query), sources, recent)[0]?.items[0]?.key;

describe('loose matching', () => {
  it.each([
    ['web', 'host:web-01', true],
    ['wb01', 'host:web-01', true],
    ['hw1', 'host:web-01', true],
    ['10bew', 'host:web-01', false],
    ['WEB-01', 'host:web-01', true],
    ['tank daily', 'dataset:tank/backups:daily', false], // words are matched apart, not as one
    ['', 'anything', true],
  ])('%j in %j: %s', (query, text, matches) => {
    expect(scoreToken(prepare(query), prepare(text)) >= 0).toBe(matches);
  });

  it('scores letters together and at word starts above scattered ones', () => {
    const score = (query: string, text: string) => scoreToken(prepare(query), prepare(text));
    expect(score('web', 'host:web-01')).toBeGreaterThan(score('web', 'cobweb'));
    expect(score('nas', 'host:nas-01')).toBeGreaterThan(score('nas', 'knowledge base'));
    expect(score('w01', 'host:web-01')).toBeGreaterThan(score('w01', 'www-0-0-1'));
  });
});

describe('palette results', () => {
  it.each([
    ['web-01', 'entity:host:web-01'],
    ['nas', 'entity:host:nas-01'], // of two matched alike, the shorter
    ['sig', 'view:signals'],
    ['ops', 'view:ops'],
    ['velis', 'action:new-task'],
    ['tank daily', 'entity:dataset:tank/backups:daily'],
    ['NAS 01', 'entity:host:nas-01'],
  ])('%j leads with %s', (query, key) => {
    expect(first(query)).toBe(key);
  });

  it('finds nothing for letters that are not there, in any group', () => {
    expect(search(prepareQuery('zzq'), sources, [])).toEqual([]);
  });

  it('puts a recent choice first among comparable matches, but not above a much closer one', () => {
    expect(first('web')).toBe('entity:host:web-01');
    expect(first('web', ['entity:check:web-01-ping'])).toBe('entity:check:web-01-ping');
    // A scattered match stays behind a close one, however recent.
    expect(first('nas', ['view:kb'])).toBe('entity:host:nas-01');
  });

  it('shows the best few of a group and counts the rest', () => {
    const group = search(prepareQuery('e'), sources, []).find((g) => g.id === 'entities')!;
    expect(group.items).toHaveLength(3);
    expect(group.total).toBe(4);
  });

  it('keeps the same best few as ranking every match would, in the same order', () => {
    const all = { ...sources[2]!, limit: entities.length };
    for (const query of ['e', 'a', '01', 'n', 's-']) {
      const whole = search(prepareQuery(query), [all], ['entity:service:nginx'])[0]?.items ?? [];
      const few = search(prepareQuery(query), [sources[2]!], ['entity:service:nginx'])[0]?.items ?? [];
      expect(
        few.map((i) => i.key),
        query,
      ).toEqual(whole.slice(0, 3).map((i) => i.key));
    }
  });

  it('finds sessions by title and by goal; one without a title goes by its goal', () => {
    const found = sessionEntries([
      { id: 'a', title: 'Rotate wiki certificate', goal: 'Before it expires', status: 'planning' },
      { id: 'b', title: null, goal: 'Replace the failing disk', status: 'queued' },
    ]);
    expect(found.map((s) => [s.label, s.detail])).toEqual([
      ['Rotate wiki certificate', 'Before it expires'],
      ['Replace the failing disk', undefined],
    ]);
    const lead = (query: string) =>
      search(prepareQuery(query), [{ id: 'sessions', candidates: found, limit: 6 }], [])[0]?.items[0]?.key;
    expect(lead('rotate')).toBe('session:a');
    expect(lead('expires')).toBe('session:a');
    expect(lead('failing disk')).toBe('session:b');
  });

  it('with nothing typed offers the recent choices, then views and actions, and no entities', () => {
    const groups = search(prepareQuery('  '), sources, ['entity:host:nas-01', 'view:signals', 'entity:gone']);
    expect(groups.map((g) => g.id)).toEqual(['recent', 'views', 'actions']);
    expect(groups[0]!.items.map((i) => i.key)).toEqual(['entity:host:nas-01', 'view:signals']);
    // What is listed under Recent is not listed twice.
    expect(groups[1]!.items.map((i) => i.key)).not.toContain('view:signals');
  });
});
