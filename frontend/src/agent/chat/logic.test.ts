import type { Component } from 'svelte';
import { afterEach, describe, expect, it } from 'vitest';
import type { ToolCall } from '../../data/chat';
import type { ToolRenderer } from '../renderers/registry';
import { splitCards } from './cards';
import { defaultPanelWidth, draggedWidth, panelWidthKey, readPanelWidth } from './panelWidth';
import { argSummary, countText, listLabel, summarize } from './toolGroup';

const use = (name: string): ToolCall => ({ id: name, type: 'tool_use', name });
const result = (name: string, error?: string): ToolCall => ({
  id: name,
  type: 'tool_result',
  name,
  ...(error ? { error } : {}),
});

describe('the tool group', () => {
  it('counts a streaming group: two of three done, the third running', () => {
    const tools = [result('get_entity'), result('get_blast_radius'), use('execute_action')];
    const running = summarize(tools, undefined, true);
    expect([running.running, running.done, running.current, listLabel(running)]).toEqual([
      true,
      2,
      'execute_action',
      '2/3 tools done',
    ]);
    const ended = summarize(tools, undefined, false);
    expect([ended.running, countText(ended)]).toEqual([false, '3 tools']);
  });

  it.each([
    [[result('a')], [result('a')], '1 tool', '1 tool completed', false],
    [
      [result('a'), result('b', 'boom')],
      [result('b', 'boom')],
      '1 tool · 1 card shown',
      '1 tool completed',
      true,
    ],
    [
      Array.from({ length: 7 }, (_, i) => result(`t${i}`)),
      [result('t5'), result('t6')],
      '2 tools · 5 cards shown',
      '2 tools completed',
      false,
    ],
  ])('says what it lists and what is shown as cards', (tools, unmatched, count, label, failed) => {
    const summary = summarize(tools, unmatched, false);
    expect([countText(summary), listLabel(summary), summary.failed]).toEqual([count, label, failed]);
  });

  it.each([
    [{ slug: 'host:a', depth: 2, deep: { x: [1] } }, 'slug=host:a depth=2 deep={"x":[1]}'],
    [['not', 'an object'], ''],
    [null, ''],
    [{ command: 'x'.repeat(100) }, `command=${'x'.repeat(72)}`],
  ])('summarises the arguments %j', (args, text) => {
    expect(argSummary(args)).toBe(text);
  });
});

describe('cards', () => {
  const card = { match: () => true, component: (() => {}) as unknown as Component<{ call: ToolCall }> };
  const find = (call: ToolCall): ToolRenderer | undefined =>
    call.name.startsWith('card') ? card : undefined;

  it('draws at most five cards per message and lists the rest', () => {
    const tools = [...Array.from({ length: 7 }, (_, i) => result(`card${i}`)), result('plain')];
    const { cards, unmatched } = splitCards(tools, find);
    expect(cards.map((c) => c.call.name)).toEqual(['card0', 'card1', 'card2', 'card3', 'card4']);
    expect(unmatched.map((c) => c.name)).toEqual(['card5', 'card6', 'plain']);
  });
});

describe('the task panel width', () => {
  afterEach(() => localStorage.clear());

  it.each([
    [null, defaultPanelWidth],
    ['420', 420],
    ['260', 260],
    ['620', 620],
    ['259', defaultPanelWidth],
    ['621', defaultPanelWidth],
    ['wide', defaultPanelWidth],
    ['', defaultPanelWidth],
  ])('reads %j as %d', (stored, width) => {
    if (stored !== null) localStorage.setItem(panelWidthKey, stored);
    expect(readPanelWidth()).toBe(width);
  });

  it('widens as the pointer moves left and stays within its limits', () => {
    expect(draggedWidth(320, 1000, 900)).toBe(420);
    expect(draggedWidth(320, 1000, 1500)).toBe(260);
    expect(draggedWidth(320, 1000, 0)).toBe(620);
  });
});
