import type { ChatEntry, ToolCall } from '../../data/chat';
import type { ChatSession } from '../../data/records';
import { argSummary } from './toolGroup';

// A conversation as a Markdown document the operator can keep: a heading with the session, then
// each message under who wrote it and when, its tool calls as a list, and the approvals it asked for.

function when(at: string | null | undefined): string {
  const ms = at ? Date.parse(at) : NaN;
  if (Number.isNaN(ms)) return '';
  return new Date(ms).toLocaleString(undefined, {
    year: 'numeric',
    month: 'short',
    day: 'numeric',
    hour: '2-digit',
    minute: '2-digit',
  });
}

function toolLine(call: ToolCall): string {
  const args = argSummary(call.args);
  const outcome = call.type !== 'tool_result' ? 'running' : call.error ? `failed: ${call.error}` : 'done';
  return `- \`${call.name || 'tool'}\`${args ? ` ${args}` : ''} — ${outcome}`;
}

// The text as written, its Markdown kept, with plain line endings.
function quoted(text: string): string {
  return text.replace(/\r\n?/g, '\n').trim();
}

export function conversationMarkdown(
  entries: readonly ChatEntry[],
  session: Pick<ChatSession, 'id' | 'title' | 'goal'> | null,
  exportedAt: Date = new Date(),
): string {
  const title = session?.title?.trim() || 'Conversation with Velis';
  const lines: string[] = [`# ${title}`, ''];
  if (session?.goal?.trim() && session.goal.trim() !== title) lines.push(`Goal: ${session.goal.trim()}`, '');
  lines.push(`Session ${session?.id ?? '(new)'} · exported ${when(exportedAt.toISOString())}`, '');
  for (const entry of entries) {
    const who = entry.role === 'user' ? 'You' : 'Velis';
    const time = when(entry.at);
    const mark =
      entry.state === 'stopped'
        ? ' (stopped)'
        : entry.state === 'failed'
          ? ` (failed: ${entry.failure ?? 'no reply'})`
          : '';
    lines.push(`## ${who}${time ? ` · ${time}` : ''}${mark}`, '');
    if (entry.tools.length > 0) lines.push(...entry.tools.map(toolLine), '');
    if (entry.text.trim()) lines.push(quoted(entry.text), '');
    for (const approval of entry.pendingApprovals)
      lines.push(
        `> Approval asked: ${approval.action} on ${approval.target}${approval.destructive ? ' (destructive)' : ''}` +
          `${approval.command ? ` — \`${approval.command}\`` : ''}`,
        '',
      );
  }
  return `${lines.join('\n').trimEnd()}\n`;
}

export function exportName(session: Pick<ChatSession, 'id' | 'title'> | null, at: Date = new Date()): string {
  const base = (session?.title || session?.id || 'conversation')
    .toLowerCase()
    .replace(/[^a-z0-9]+/g, '-')
    .replace(/^-+|-+$/g, '')
    .slice(0, 60);
  const day = at.toISOString().slice(0, 10);
  return `velis-${base || 'conversation'}-${day}.md`;
}

// Hands the text to the browser as a file download. The shell has no save dialog the page can
// reach yet, so it gets the same download.
export function download(name: string, text: string): void {
  const url = URL.createObjectURL(new Blob([text], { type: 'text/markdown;charset=utf-8' }));
  const link = document.createElement('a');
  link.href = url;
  link.download = name;
  link.rel = 'noopener';
  document.body.append(link);
  link.click();
  link.remove();
  setTimeout(() => URL.revokeObjectURL(url), 10_000);
}
