import { get } from 'svelte/store';
import type { Component } from 'svelte';
import { describe, expect, it } from 'vitest';
import type { ToolCall } from '../../data/chat';
import { findRenderer, registerRenderer, renderers } from './registry';

const card = (() => {}) as unknown as Component<{ call: ToolCall }>;
const call = (name: string): ToolCall => ({ id: name, type: 'tool_result', name });

describe('the renderer registry', () => {
  it('finds nothing before any renderer registers, then the first match in registration order', () => {
    expect(findRenderer(call('list_lxcs'))).toBeUndefined();
    const lxcs = { match: (c: ToolCall) => c.name === 'list_lxcs', component: card };
    const any = { match: () => true, component: card };
    registerRenderer(lxcs);
    registerRenderer(any);
    expect(findRenderer(call('list_lxcs'))).toBe(lxcs);
    expect(findRenderer(call('get_entity'))).toBe(any);
    expect(get(renderers)).toEqual([lxcs, any]);
  });
});
