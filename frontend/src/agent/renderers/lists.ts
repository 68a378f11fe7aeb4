import { timeWithSeconds } from '../../ui/charts/time';
import { isObject, textOf, type Row } from './data';

export interface KnowledgeRow {
  title: string;
  text: string | null;
  source: string | null;
  slug: string | null;
}

let parser: DOMParser | null = null;

// Snippets may carry the server's bold marks; the card shows their text only. A parsed document is
// inert: nothing in it runs or loads.
export function plainText(html: string): string {
  if (!/[<&]/.test(html)) return html;
  parser ??= new DOMParser();
  return parser.parseFromString(html, 'text/html').body.textContent ?? '';
}

export function knowledgeRows(items: readonly unknown[]): KnowledgeRow[] {
  return items.map((item) => {
    const row: Row = isObject(item) ? item : {};
    const text = textOf(row.snippet) ?? textOf(row.headline);
    return {
      title: textOf(row.title) ?? textOf(row.slug) ?? '—',
      text: text === null ? null : plainText(text),
      source: textOf(row.source),
      slug: textOf(row.slug),
    };
  });
}

export interface DepthGroup {
  depth: number;
  heading: string;
  slugs: string[];
}

function depthOf(row: Row): number {
  return typeof row.depth === 'number' && Number.isFinite(row.depth) ? row.depth : 0;
}

// The server's own blast-radius records carry the entity whole; tool results its slug.
function slugOf(row: Row): string {
  return textOf(row.slug) ?? (isObject(row.entity) ? textOf(row.entity.slug) : null) ?? '—';
}

export function blastGroups(items: readonly unknown[]): DepthGroup[] {
  const groups = new Map<number, string[]>();
  for (const item of items) {
    const row: Row = isObject(item) ? item : {};
    const depth = depthOf(row);
    groups.set(depth, [...(groups.get(depth) ?? []), slugOf(row)]);
  }
  return [...groups]
    .sort(([a], [b]) => a - b)
    .map(([depth, slugs]) => ({
      depth,
      slugs,
      heading: depth === 1 ? `Directly affected (${slugs.length})` : `${depth} hops (${slugs.length})`,
    }));
}

export type ActivityStatus = 'success' | 'error' | null;

export interface ActivityRow {
  time: string;
  date: string;
  action: string;
  tool: string;
  actor: string;
  status: ActivityStatus;
}

// The console's one time format (one formatter for every row: making one per call costs more
// than the rest of the card).
function timeOfDay(stamp: string): string {
  if (!stamp) return '';
  const at = Date.parse(stamp);
  if (Number.isNaN(at)) return stamp.slice(11, 19);
  return timeWithSeconds(at);
}

// The server writes `success` as text in some records and as a boolean in others; both count.
function statusOf(row: Row): ActivityStatus {
  const success = row.success;
  if (success !== undefined && success !== null) {
    const text = String(success);
    return text === 'true' ? 'success' : text === 'false' ? 'error' : null;
  }
  return row.error !== undefined && row.error !== null ? 'error' : null;
}

export function activityRows(items: readonly unknown[]): ActivityRow[] {
  return items.map((item) => {
    const row: Row = isObject(item) ? item : {};
    const stamp = textOf(row.timestamp) ?? textOf(row.ts) ?? '';
    const agent = textOf(row.agent_id);
    return {
      time: timeOfDay(stamp),
      date: stamp.slice(0, 10),
      action: textOf(row.action) ?? textOf(row.activity_type) ?? '',
      tool: textOf(row.tool_name) ?? textOf(row.path) ?? '',
      actor: textOf(row.actor_label) ?? (agent ? agent.slice(0, 12) : null) ?? textOf(row.actor_type) ?? '',
      status: statusOf(row),
    };
  });
}
