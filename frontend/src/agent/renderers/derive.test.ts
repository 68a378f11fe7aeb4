import { timeWithSeconds } from '../../ui/charts/time';
import { describe, expect, it } from 'vitest';
import type { ToolCall } from '../../data/chat';
import { entityFacts, entityFilledLabel, entityLabel } from './entity';
import { fleetSnapshot, healthSummary } from './fleet';
import { activityRows, blastGroups, knowledgeRows } from './lists';
import { entityTable, lxcRows, metricChartLine } from './tables';

const use = (args: Record<string, unknown>): ToolCall => ({
  id: '1',
  type: 'tool_use',
  name: 'get_entity',
  args,
});

describe('the entity card', () => {
  it.each([
    [{ slug: 'host:a' }, { slug_or_id: 'host:b' }, 'host:a'],
    [null, { slug_or_id: 'host:b', hostname: 'c' }, 'host:b'],
    [null, { slug_or_id: '', hostname: 'web-01' }, 'web-01'],
    [null, { service_slug: 'service:nginx' }, 'service:nginx'],
    [null, {}, 'get_entity'],
  ])('with data %j and arguments %j is labelled %s', (data, args, label) => {
    expect(entityLabel(use(args), data)).toBe(label);
  });

  it('takes four facts: the known keys in order, then attributes without bookkeeping or blanks', () => {
    const key = 'age1' + 'x'.repeat(56);
    expect(
      entityFacts({
        ip: '10.0.0.5',
        age_pubkey: key,
        version: 7,
        attributes: { slug: 's', os: 'debian', cpu: null, ram: '', disks: [1] },
      }),
    ).toEqual([
      { key: 'ip', value: '10.0.0.5' },
      { key: 'age_pubkey', value: `${key.slice(0, 16)}…` },
      { key: 'os', value: 'debian' },
      { key: 'disks', value: '[1]' },
    ]);
    expect(entityFacts({ attrs: { role: 'dns', age_pubkey: key } })).toEqual([
      { key: 'role', value: 'dns' },
      { key: 'age_pubkey', value: `${key.slice(0, 16)}…` },
    ]);
  });

  it('names a missing health in its label', () => {
    expect(entityFilledLabel(use({}), { slug: 'host:a', type: 'host' })).toBe(
      'Entity: host:a — host — no health data',
    );
  });
});

describe('the fleet cards', () => {
  it('count every health in the total but draw only the four words', () => {
    const summary = healthSummary([{ health: 'healthy' }, { health: 'healthy' }, { health: 'stale' }]);
    expect(summary.total).toBe(3);
    expect(summary.segments).toEqual([{ health: 'healthy', count: 2, percent: (2 / 3) * 100 }]);
    expect(summary.label).toBe('Health summary: 3 entities — healthy 2, degraded 0, down 0');
    expect(healthSummary([{}, 'x']).segments).toEqual([{ health: 'unknown', count: 2, percent: 100 }]);
  });

  it('list types by count, ties in the order first seen', () => {
    const snapshot = fleetSnapshot([
      { type: 'service', health: 'down' },
      { type: 'host' },
      { type: 'lxc', health: 'healthy' },
      { type: 'host', health: 'healthy' },
      { type: 'lxc' },
    ]);
    expect(snapshot.types).toEqual([
      { type: 'host', count: 2 },
      { type: 'lxc', count: 2 },
      { type: 'service', count: 1 },
    ]);
    expect(snapshot.health).toEqual([
      { health: 'healthy', count: 2 },
      { health: 'down', count: 1 },
      { health: 'unknown', count: 2 },
    ]);
  });
});

describe('the list cards', () => {
  it('name containers after their slug and show what is missing as a dash', () => {
    expect(lxcRows([{ slug: 'lxc:pve-01:media', pve_id: 0, health: 'down' }, {}])).toEqual([
      { name: 'media', id: '0', ip: '—', health: 'down' },
      { name: '—', id: '—', ip: '—', health: null },
    ]);
  });

  it('take the entity table columns from the first row alone', () => {
    expect(
      entityTable([
        { name: 'a', state: 'on', __renderer: 'entity_table' },
        { name: 'b', type: 'host', state: null },
      ]),
    ).toEqual({
      columns: ['name', 'state'],
      rows: [
        ['a', 'on'],
        ['b', '—'],
      ],
    });
  });

  it('group the blast radius by depth, directly affected first', () => {
    expect(
      blastGroups([
        { slug: 'c', depth: 2 },
        { slug: 'a', depth: 1 },
        { entity: { slug: 'b' }, depth: 1 },
        { slug: 'z' },
      ]),
    ).toEqual([
      { depth: 0, heading: '0 hops (1)', slugs: ['z'] },
      { depth: 1, heading: 'Directly affected (2)', slugs: ['a', 'b'] },
      { depth: 2, heading: '2 hops (1)', slugs: ['c'] },
    ]);
  });

  it('read activity rows, lighting the dot for a success as text or as a boolean and for an error', () => {
    const rows = activityRows([
      {
        timestamp: '2026-12-01_12:34:56~local',
        action: 'restart',
        tool_name: 'ssh',
        agent_id: 'velis-agent-0001-x',
        success: 'true',
      },
      { ts: '2026-12-01T10:00:00Z', activity_type: 'check', path: '/x', actor_type: 'user', success: true },
      { ts: '2026-12-01T10:00:00Z', action: 'deploy', error: 'exit 1' },
      { action: 'note', success: 'maybe' },
    ]);
    expect(rows.map((r) => [r.time, r.action, r.tool, r.actor, r.status])).toEqual([
      ['12:34:56', 'restart', 'ssh', 'velis-agent-', 'success'],
      [timeWithSeconds(Date.parse('2026-12-01T10:00:00Z')), 'check', '/x', 'user', 'success'],
      [timeWithSeconds(Date.parse('2026-12-01T10:00:00Z')), 'deploy', '', '', 'error'],
      ['', 'note', '', '', null],
    ]);
    expect(rows[1]!.date).toBe('2026-12-01');
  });

  it('show snippets as their text only', () => {
    expect(
      knowledgeRows([
        { title: 'T', snippet: 'restart <b>nginx</b> &amp; <img src=x onerror=alert(1)>check' },
      ])[0]!.text,
    ).toBe('restart nginx & check');
    expect(knowledgeRows([{ slug: 'doc:a', headline: 'plain' }])[0]).toEqual({
      title: 'doc:a',
      text: 'plain',
      source: null,
      slug: 'doc:a',
    });
  });

  it('chart the first metric in time order, and nothing for a lone sample', () => {
    const at = (minute: number) => `2026-12-01T14:0${minute}:00Z`;
    expect(
      metricChartLine([
        { bucket: at(5), metric: 'cpu', avg: 2 },
        { bucket: at(1), metric: 'cpu', avg: 1 },
        { bucket: at(3), metric: 'mem', avg: 9 },
      ]),
    ).toEqual({ metric: 'cpu', x: [Date.parse(at(1)) / 1000, Date.parse(at(5)) / 1000], y: [1, 2] });
    expect(metricChartLine([{ bucket: at(1), metric: 'cpu', avg: 1 }])).toBeNull();
  });
});
