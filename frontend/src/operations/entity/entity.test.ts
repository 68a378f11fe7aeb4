import { describe, expect, it } from 'vitest';
import { attributeRows, classifyAttribute, JSON_DEPTH, jsonLines, truncateMiddle } from './attributes';
import { detailOf } from './detail.fixture';
import { demoteHeadings, orderSections, sectionsFor } from './sections';
import { panelActions } from './signals';

const joined = (value: unknown, open?: ReadonlySet<string>) =>
  jsonLines(value, open)
    .lines.map((line) => '  '.repeat(line.depth) + line.text)
    .join('\n');

describe('attribute kinds', () => {
  const long = (n: number) => 'x'.repeat(n);
  it.each([
    ['a short text under notes', 'notes', 'reload is enough', 'long-text'],
    ['a short text under description', 'description', 'edge box', 'long-text'],
    ['121 characters under any key', 'owner', long(121), 'long-text'],
    ['120 characters under owner', 'owner', long(120), 'simple'],
    ['120 emoji count as 120 characters', 'owner', '🛠'.repeat(120), 'simple'],
    ['a list of objects with titles', 'changes', [{ title: 'a' }, { body: 'b' }], 'changelog'],
    ['a list where one object lacks title and body', 'changes', [{ title: 'a' }, { date: 'd' }], 'simple'],
    ['a list of numbers', 'ports', [22, 80], 'simple'],
    ['an empty list', 'tags', [], 'simple'],
    ['an object of numbers', 'limits', { cpu: 2, memory_mb: 512 }, 'flat-object'],
    ['an object with null and text', 'owner', { name: 'mara', team: null }, 'flat-object'],
    ['an empty object', 'labels', {}, 'flat-object'],
    ['a nested object', 'limits', { cpu: { max: 2 } }, 'simple'],
    ['null', 'owner', null, 'simple'],
    ['a number', 'cpu_cores', 4, 'simple'],
  ])('%s is %s', (_case, key, value, kind) => {
    expect(classifyAttribute(key, value).kind).toBe(kind);
  });

  it('shows what each kind needs', () => {
    expect(classifyAttribute('ports', [22, 80])).toEqual({
      kind: 'simple',
      key: 'ports',
      value: [22, 80],
      structured: true,
    });
    expect(joined([22, 80])).toBe('[\n  22,\n  80\n]');
    expect(joined([])).toBe('[]');
    expect(joined({ cpu: { max: 2 } })).toBe('{\n  "cpu": {\n    "max": 2\n  }\n}');
    expect(classifyAttribute('owner', null)).toMatchObject({ text: '—', structured: false });
    expect(classifyAttribute('owner', { name: 'mara', team: null, admin: true })).toMatchObject({
      entries: [
        ['name', 'mara'],
        ['team', '—'],
        ['admin', 'true'],
      ],
    });
    expect(
      classifyAttribute('history', [
        { date: '2026-11-02', title: 'Moved to hv-02', body: 'line one\nline two' },
        { title: 'Created', date: null },
      ]),
    ).toEqual({
      kind: 'changelog',
      key: 'history',
      entries: [
        { date: '2026-11-02', title: 'Moved to hv-02', body: 'line one\nline two' },
        { date: undefined, title: 'Created', body: undefined },
      ],
    });
  });

  it('keeps the key order of the record and reads a missing record as none', () => {
    expect(attributeRows({ zeta: 1, alpha: 'a' }).map((row) => row.key)).toEqual(['zeta', 'alpha']);
    expect(attributeRows(null)).toEqual([]);
    expect(attributeRows([1, 2] as unknown as Record<string, unknown>)).toEqual([]);
  });
});

describe('structured attributes', () => {
  const nested = (depth: number): unknown => {
    let value: unknown = { leaf: true };
    for (let i = 0; i < depth; i++) value = { [`level${depth - i}`]: value, n: i };
    return value;
  };

  it('are indented JSON, line for line, while they are shallow', () => {
    const value = { name: 'edge', ports: [22, { tcp: 443 }], labels: {}, none: null, ok: true };
    expect(joined(value)).toBe(JSON.stringify(value, null, 2));
  });

  it('collapse below the depth cap and open a level range at a time', () => {
    const deep = nested(400);
    const first = jsonLines(deep);
    const collapsed = first.lines.filter((line) => line.collapsed);
    expect(collapsed).toHaveLength(1);
    expect(Math.max(...first.lines.map((line) => line.depth))).toBe(JSON_DEPTH);
    const opened = jsonLines(deep, new Set([collapsed[0]!.collapsed!.path]));
    expect(opened.lines.filter((line) => line.collapsed)[0]!.depth).toBe(2 * JSON_DEPTH);
  });

  it('stops at the line limit and says more is waiting', () => {
    const wide = Array.from({ length: 1000 }, (_, i) => i);
    const { lines, more } = jsonLines(wide, new Set(), 50);
    expect(lines).toHaveLength(50);
    expect(more).toBe(true);
  });
});

describe('truncateMiddle', () => {
  it.each([
    ['a'.repeat(36), 36, 'a'.repeat(36)],
    ['a'.repeat(17) + 'MIDDLE' + 'b'.repeat(17), 36, `${'a'.repeat(17)}…${'b'.repeat(17)}`],
    ['abcdefghij', 5, 'ab…ij'],
    ['abcdefghij', 6, 'ab…ij'],
    ['ab🛠🛠🛠🛠cd', 5, 'ab…cd'],
  ])('%s at %i', (text, width, expected) => {
    expect(truncateMiddle(text, width)).toBe(expected);
  });

  it('cuts a long slug to 35 characters by default', () => {
    expect(Array.from(truncateMiddle('dataset:tank/backups:daily-snapshots-2026')).length).toBe(35);
  });
});

const signal = (id: string) => ({
  id,
  kind: 'k',
  severity: 'warning',
  state: 'raised',
  occurrence_count: 1,
  last_seen_at: '',
});

describe('section order', () => {
  const base = [
    'details',
    'monitoring',
    'attributes',
    'relations',
    'metrics',
    'signals',
    'tasks',
    'knowledge',
    'events',
    'agentActivity',
    'audit',
  ];

  it('puts Details first and keeps the empty sections in base order behind it', () => {
    const sections = sectionsFor(detailOf());
    expect(sections.map((s) => s.key)).toEqual(base);
    expect(sections.map((s) => s.count)).toEqual([1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0]);
  });

  it('moves sections with content ahead of empty ones, stably', () => {
    const sections = sectionsFor(
      detailOf(
        {},
        { signals: [signal('a'), signal('b')], audit: [{ id: 'u', ts: '', actor_type: 'a', action: 'b' }] },
      ),
    );
    expect(sections.map((s) => `${s.title} (${s.count})`).slice(0, 4)).toEqual([
      'Details (1)',
      'Signals (2)',
      'Audit trail (1)',
      'Monitoring (0)',
    ]);
  });

  it('leads with Content when the document content was loaded', () => {
    const keys = sectionsFor(
      detailOf({ attributes: { kind: 'runbook' } }, { content: { content: '# Runbook' } }),
    ).map((s) => s.key);
    expect(keys.slice(0, 3)).toEqual(['content', 'details', 'attributes']);
  });

  it('opens a failed section among those with content, to say what failed', () => {
    const failure = { kind: 'refused', status: 500, reason: 'locked' } as const;
    const sections = sectionsFor(detailOf({}, { failures: { signals: failure } }));
    expect(sections.slice(0, 2).map((s) => [s.key, s.failure])).toEqual([
      ['details', undefined],
      ['signals', failure],
    ]);
  });

  it("draws a document's headings below its section's, code left alone", () => {
    expect(demoteHeadings('# Steps\n## One\n```\n# not a heading\n```\n###### Six')).toBe(
      '#### Steps\n##### One\n```\n# not a heading\n```\n###### Six',
    );
  });

  it('sorts any list stably by emptiness alone', () => {
    const order = orderSections([
      { id: 1, count: 0 },
      { id: 2, count: 3 },
      { id: 3, count: 0 },
      { id: 4, count: 1 },
    ]);
    expect(order.map((s) => s.id)).toEqual([2, 4, 1, 3]);
  });
});

describe('signal actions in the panel', () => {
  it.each([
    ['raised', ['ack', 'mute', 'resolve']],
    ['acknowledged', ['mute', 'resolve']],
    ['acting', ['mute', 'resolve']],
    ['muted', []],
    ['resolved', []],
    [null, []],
  ])('a %s signal offers %j', (state, actions) => {
    expect(panelActions(state)).toEqual(actions);
  });
});
