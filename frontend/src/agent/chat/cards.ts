import type { ToolCall } from '../../data/chat';
import { findRenderer, type ToolRenderer } from '../renderers/registry';

export const cardsPerMessage = 5;

export interface Card {
  call: ToolCall;
  renderer: ToolRenderer;
}

// The calls drawn as cards (those with a renderer, the first five of them) and the rest, which the
// tool group lists.
export function splitCards(
  tools: readonly ToolCall[],
  find: (call: ToolCall) => ToolRenderer | undefined = findRenderer,
): { cards: Card[]; unmatched: ToolCall[] } {
  const cards: Card[] = [];
  const unmatched: ToolCall[] = [];
  for (const call of tools) {
    const renderer = cards.length < cardsPerMessage ? find(call) : undefined;
    if (renderer) cards.push({ call, renderer });
    else unmatched.push(call);
  }
  return { cards, unmatched };
}
