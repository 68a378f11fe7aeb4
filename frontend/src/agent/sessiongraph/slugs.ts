import type { ChatEntry } from '../../data/chat';

// An entity slug as the agent writes one: a lower-case type, a colon and a name, with more
// colon-separated parts allowed (type:name:part). Sentence punctuation after it is not part of it.
const slugPattern = /\b[a-z][a-z-]*:[a-z0-9][a-z0-9._/-]*(?::[a-z0-9._/-]+)*/g;
const trailing = /[.,;)\]]+$/;

// `growing`: the text is a reply still streaming, whose last word may not be whole yet.
function scanText(text: string, into: string[], growing = false): void {
  for (const match of text.matchAll(slugPattern)) {
    if (growing && match.index + match[0].length === text.length) continue;
    const slug = match[0].replace(trailing, '');
    if (slug) into.push(slug);
  }
}

function scanValue(value: unknown, into: string[]): void {
  if (typeof value === 'string') scanText(value, into);
  else if (Array.isArray(value)) for (const item of value) scanValue(item, into);
  else if (typeof value === 'object' && value !== null)
    for (const item of Object.values(value)) scanValue(item, into);
}

const distinct = (slugs: readonly string[]) => [...new Set(slugs)];

export function slugsInText(text: string): string[] {
  const found: string[] = [];
  scanText(text, found);
  return distinct(found);
}

// One entry's mentions, latest first: its text comes after its tool calls. While a reply streams
// only its last entry changes, so the others keep what they were found to mention.
const perEntry = new WeakMap<ChatEntry, string[]>();

function entrySlugs(entry: ChatEntry): string[] {
  let latest = perEntry.get(entry);
  if (!latest) {
    const found: string[] = [];
    for (const call of entry.tools ?? []) scanValue(call.args, found);
    scanText(entry.text ?? '', found, entry.state === 'streaming');
    latest = distinct(found.reverse());
    perEntry.set(entry, latest);
  }
  return latest;
}

// The slugs the conversation mentions in its texts and tool arguments (not tool results), the most
// recently mentioned first, at most `limit` of them, and how many it mentions in all. A long
// conversation names hundreds of entities; the graph shows what it talks about now.
export function recentMentions(
  entries: readonly ChatEntry[],
  limit: number,
): { slugs: string[]; total: number } {
  const all = new Set<string>();
  const recent: string[] = [];
  for (let i = entries.length - 1; i >= 0; i--) {
    for (const slug of entrySlugs(entries[i]!)) {
      if (all.has(slug)) continue;
      all.add(slug);
      if (recent.length < limit) recent.push(slug);
    }
  }
  return { slugs: recent, total: all.size };
}

export function sameList(a: readonly string[], b: readonly string[]): boolean {
  return a.length === b.length && a.every((value, i) => value === b[i]);
}
