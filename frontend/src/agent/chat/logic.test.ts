import type { Component } from 'svelte';
import { afterEach, describe, expect, it } from 'vitest';
import type { ToolCall } from '../../data/chat';
import type { ToolRenderer } from '../renderers/registry';
import { addressSync, chatHash } from './address';
import { splitCards } from './cards';
import { conversationMarkdown, exportName } from './export';
import { chatKey } from './keys';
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

describe('the address and the open session', () => {
  it.each([
    ['a reload at #/chat/s1 opens s1', [['s1', '']], [{ open: 's1' }]],
    ['a session opened elsewhere, shown at #/chat, is written in', [['', 's5']], [{ address: 's5' }]],
    [
      'the server names a new conversation, then New chat',
      [
        ['', ''],
        ['', 's1'],
        ['s1', 's1'],
        ['s1', ''],
      ],
      [null, { address: 's1' }, null, { address: '' }],
    ],
    [
      'Back to an earlier session, then a rail click',
      [
        ['s2', 's2'],
        ['s1', 's2'],
        ['s1', 's1'],
        ['s3', 's1'],
      ],
      [null, { open: 's1' }, null, { open: 's3' }],
    ],
  ] as const)('%s', (_name, steps, expected) => {
    const sync = addressSync();
    expect(steps.map(([address, open]) => sync.step(address, open))).toEqual(expected);
  });

  it('encodes the session as one segment', () => {
    expect(chatHash('a/b c')).toBe('#/chat/a%2Fb%20c');
    expect(chatHash(null)).toBe('#/chat');
  });
});

describe('the chat keys', () => {
  const key = (init: KeyboardEventInit, target?: Element) => {
    const event = new KeyboardEvent('keydown', { ...init, bubbles: true, cancelable: true });
    if (target) Object.defineProperty(event, 'target', { value: target });
    return event;
  };
  const element = (html: string) => {
    const box = document.createElement('div');
    box.innerHTML = html;
    document.body.append(box);
    return box.firstElementChild!;
  };
  afterEach(() => document.body.replaceChildren());

  it.each([
    ['Escape', { key: 'Escape' }, undefined, false, 'stop'],
    [
      'Escape in a dialog is the dialog’s',
      { key: 'Escape' },
      '<div role="dialog"><button></button></div>',
      false,
      null,
    ],
    ['Control+Shift+C', { key: 'C', ctrlKey: true, shiftKey: true }, undefined, false, 'copy-last-reply'],
    [
      'Command+Shift+C on a Mac',
      { key: 'c', metaKey: true, shiftKey: true },
      undefined,
      true,
      'copy-last-reply',
    ],
    [
      'Control+Shift+C on a Mac is not it',
      { key: 'c', ctrlKey: true, shiftKey: true },
      undefined,
      true,
      null,
    ],
    ['Control+C alone copies as usual', { key: 'c', ctrlKey: true }, undefined, false, null],
    [
      'in another text field it is left alone',
      { key: 'C', ctrlKey: true, shiftKey: true },
      '<input aria-label="Search sessions by title">',
      false,
      null,
    ],
    [
      'in the message field it copies',
      { key: 'C', ctrlKey: true, shiftKey: true },
      '<textarea aria-label="Message to Velis"></textarea>',
      false,
      'copy-last-reply',
    ],
  ] as const)('%s', (_name, init, html, mac, expected) => {
    const target = html ? element(html) : undefined;
    const inner = target?.querySelector('button') ?? target;
    expect(chatKey(key(init, inner ?? undefined), mac)).toBe(expected);
  });
});

describe('export as Markdown', () => {
  it('writes the session, each message under who wrote it, its tools and approvals', () => {
    const text = conversationMarkdown(
      [
        { id: 'u', role: 'user', text: 'restart nginx', tools: [], pendingApprovals: [] },
        {
          id: 'a',
          role: 'assistant',
          text: 'Needs approval.\n\n```sh\nsystemctl restart nginx\n```',
          tools: [
            { id: 't', type: 'tool_result', name: 'execute_action', args: { target: 'service:nginx' } },
          ],
          pendingApprovals: [
            {
              executionId: 'e',
              action: 'restart',
              target: 'service:nginx',
              destructive: false,
              command: 'systemctl restart nginx',
            },
          ],
        },
        { id: 's', role: 'assistant', text: 'Partial', tools: [], pendingApprovals: [], state: 'stopped' },
      ],
      { id: 's1', title: 'Restart nginx', goal: 'Restart nginx' },
      new Date(2026, 11, 1, 12, 0),
    );
    expect(text.split('\n').slice(0, 2)).toEqual(['# Restart nginx', '']);
    expect(text).toContain('## You\n\nrestart nginx');
    expect(text).toContain('- `execute_action` target=service:nginx — done');
    expect(text).toContain('```sh\nsystemctl restart nginx\n```');
    expect(text).toContain('> Approval asked: restart on service:nginx — `systemctl restart nginx`');
    expect(text).toContain('## Velis (stopped)');
    expect(exportName({ id: 's1', title: 'Restart nginx!' }, new Date('2026-12-01T12:00:00Z'))).toBe(
      'velis-restart-nginx-2026-12-01.md',
    );
  });
});
