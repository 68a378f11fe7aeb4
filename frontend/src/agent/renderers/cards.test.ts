import { timeOfDay } from '../../ui/charts/time';
import { cleanup, render, screen } from '@testing-library/svelte';
import type { Component } from 'svelte';
import { afterEach, describe, expect, it } from 'vitest';
import type { ToolCall } from '../../data/chat';
import { cards } from './index';

afterEach(cleanup);

const result = (name: string, value: unknown): ToolCall => ({
  id: 't1',
  type: 'tool_result',
  name,
  result: value,
});

function stateOf(component: Component<{ call: ToolCall }>, call: ToolCall): string | null {
  const { container, unmount } = render(component, { call });
  const state = container.querySelector('[data-card-state]')?.getAttribute('data-card-state') ?? null;
  unmount();
  return state;
}

const row = { slug: 'lxc:web', type: 'lxc', health: 'healthy', depth: 1, title: 'T', metric: 'cpu', avg: 1 };

// Every card against the same results: where its data comes from decides the state it shows.
const listCases: Array<[string, ToolCall, string]> = [
  ['a list', result('x', [row]), 'filled'],
  ['a list under data', result('x', { data: [row] }), 'filled'],
  ['an empty list', result('x', []), 'empty'],
  ['a null data key, the object itself not a list', result('x', { data: null, items: [row] }), 'empty'],
  ['an object that is not a list', result('x', row), 'empty'],
  ['text', result('x', 'done'), 'empty'],
  ['no result', result('x', null), 'empty'],
  ['a running call', { id: 't1', type: 'tool_use', name: 'x' }, 'running'],
  ['a failed call', { id: 't1', type: 'tool_result', name: 'x', error: 'boom', result: [row] }, 'failed'],
];

const entityCases: Array<[string, ToolCall, string]> = [
  ['a record', result('x', row), 'filled'],
  ['a list, its first element', result('x', [row, { slug: 'other' }]), 'filled'],
  ['an empty list', result('x', []), 'empty'],
  ['a list under data', result('x', { data: [row] }), 'filled'],
  ['a record under data', result('x', { data: row }), 'filled'],
  ['a null data key', result('x', { data: null }), 'empty'],
  ['text, a bare card', result('x', 'web-01'), 'filled'],
  ['no result', result('x', null), 'empty'],
  ['a running call', { id: 't1', type: 'tool_use', name: 'x' }, 'running'],
  ['a failed call', { id: 't1', type: 'tool_result', name: 'x', error: 'boom' }, 'failed'],
];

describe('which data a card draws', () => {
  for (const card of cards) {
    const cases = card.kind.key === 'entity_card' ? entityCases : listCases;
    it.each(cases)(`${card.kind.key} given %s is %s`, (_name, call, state) => {
      expect(stateOf(card.component, call)).toBe(state);
    });
  }
});

describe('the cards', () => {
  it('are asked in order, by tool name or by the card a result asks for', () => {
    const find = (call: ToolCall) => cards.find((card) => card.match(call))?.kind.key;
    expect(find({ id: '1', type: 'tool_use', name: 'whoami' })).toBe('entity_card');
    expect(find(result('describe_impact', { __renderer: 'blast_radius', data: [] }))).toBe('blast_radius');
    expect(find(result('get_state_snapshot', { __renderer: 'entity_card' }))).toBe('entity_card');
    expect(find(result('describe_impact', { data: [] }))).toBeUndefined();
    expect(cards.map((card) => card.kind.key)).toEqual([
      'entity_card',
      'health_summary',
      'lxc_list',
      'entity_table',
      'knowledge_results',
      'blast_radius',
      'change_log',
      'fleet_snapshot',
      'metric_chart',
    ]);
  });

  it('show a running call with its word, then the table once the result arrives', async () => {
    const metrics = cards.find((card) => card.kind.key === 'metric_chart')!.component;
    const { rerender } = render(metrics, { call: { id: 'm', type: 'tool_use', name: 'query_metrics' } });
    expect(screen.getByRole('status', { name: 'Loading metrics' })).toHaveTextContent('Metrics loading…');
    await rerender({
      call: result('query_metrics', [
        { bucket: '2026-12-01T14:05:00Z', metric: 'cpu_pct', avg: 41.234, min: 3 },
      ]),
    });
    const card = screen.getByRole('region', { name: 'Metrics: 1 samples' });
    expect(card).toHaveTextContent('1 sample');
    expect([...card.querySelectorAll('tbody td')].map((td) => td.textContent)).toEqual([
      timeOfDay(Date.parse('2026-12-01T14:05:00Z')),
      'cpu_pct',
      '41.23',
      '3',
      '—',
    ]);
  });

  it('name a failed call by its error and an empty entity table by its own words', () => {
    const entity = cards[0]!.component;
    render(entity, {
      call: {
        id: 'e',
        type: 'tool_result',
        name: 'get_entity',
        args: { slug_or_id: 'host:x' },
        error: 'not found',
      },
    });
    expect(screen.getByRole('alert', { name: 'Error loading entity: not found' })).toHaveTextContent(
      'host:x not found',
    );
    cleanup();
    render(cards[3]!.component, { call: result('list_entities', []) });
    expect(screen.getByRole('status', { name: 'Entities: no results' })).toHaveTextContent(
      /^No entities found$/,
    );
  });
});
