// The plain approach, for comparison: in place of the streamed renderer, every change of the reply
// (each delta is one) converts the whole text again and replaces what was drawn. The bench builds
// the console a second time with this module standing in for ui/markdown/stream.ts.
import { messages } from "../../frontend/src/data/chat";
import { renderMarkdown } from "../../frontend/src/ui/markdown/render";
import type { MarkdownStream } from "../../frontend/src/ui/markdown/stream";

export type { MarkdownStream };

export function streamMarkdown(container: HTMLElement): MarkdownStream {
  let shown: string | null = null;
  const draw = (text: string) => {
    if (text === shown) return;
    shown = text;
    container.innerHTML = renderMarkdown(text);
  };
  // The store tells its subscribers at once, so this draws on every delta, not once per frame.
  const stop = messages.subscribe((list) => {
    const last = list[list.length - 1];
    if (last?.role === "assistant" && last.text && container.isConnected)
      draw(last.text);
  });
  return { update: draw, flush() {}, destroy: stop };
}
