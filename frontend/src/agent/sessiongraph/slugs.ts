import type { ChatEntry } from '../../data/chat';

// An entity slug as the agent writes one: a lower-case type, a colon and a name, with more
// colon-separated parts allowed (type:name:part). Sentence punctuation after it is not part of it.
const slugPattern = /\b[a-z][a-z-]*:[a-z0-9][a-z0-9._/-]*(?::[a-z0-9._/-]+)*/g;
const trailing = /[.,;)\]]+$/;

function scanText(text: string, into: Set<string>): void {
  for (const match of text.matchAll(slugPattern)) {
    const slug = match[0].replace(trailing, '');
    if (slug) into.add(slug);
  }
}

function scanValue(value: unknown, into: Set<string>): void {
  if (typeof value === 'string') scanText(value, into);
  else if (Array.isArray(value)) for (const item of value) scanValue(item, into);
  else if (typeof value === 'object' && value !== null) for (const item of Object.values(value)) scanValue(item, into);
}

export function slugsInText(text: string): string[] {
  const found = new Set<string>();
  scanText(text, found);
  return [...found];
}

// While a reply streams only its last entry changes, so the others keep what they were found to
// mention.
const perEntry = new WeakMap<ChatEntry, string[]>();

function entrySlugs(entry: ChatEntry): string[] {
  let slugs = perEntry.get(entry);
  if (!slugs) {
    const found = new Set<string>();
    scanText(entry.text ?? '', found);
    for (const call of entry.tools ?? []) scanValue(call.args, found);
    slugs = [...found];
    perEntry.set(entry, slugs);
  }
  return slugs;
}

// The slugs the conversation mentions in its texts and tool arguments (not tool results), in
// order of first mention.
export function mentionedSlugs(entries: readonly ChatEntry[]): string[] {
  const all = new Set<string>();
  for (const entry of entries) for (const slug of entrySlugs(entry)) all.add(slug);
  return [...all];
}

export function sameList(a: readonly string[], b: readonly string[]): boolean {
  return a.length === b.length && a.every((value, i) => value === b[i]);
}
