// How an entity's attributes are shown: each entry by the first kind that fits its value.

export const LONG_TEXT_KEYS: ReadonlySet<string> = new Set([
  'description',
  'content',
  'summary',
  'notes',
  'note',
  'body',
  'details',
]);

// Longer texts than this get a box of their own, whatever their key.
export const LONG_TEXT_AFTER = 120;

export interface ChangelogEntry {
  date?: string;
  title?: string;
  body?: string;
}

export type AttributeRow =
  | { kind: 'long-text'; key: string; text: string }
  | { kind: 'changelog'; key: string; entries: ChangelogEntry[] }
  | { kind: 'flat-object'; key: string; entries: Array<[string, string]> }
  | { kind: 'simple'; key: string; text: string; structured: false }
  // An object or list that fits no other kind, drawn as JSON by `jsonLines`.
  | { kind: 'simple'; key: string; value: unknown; structured: true };

type Plain = Record<string, unknown>;

function isPlainObject(value: unknown): value is Plain {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

function isScalar(value: unknown): boolean {
  return value === null || (typeof value !== 'object' && typeof value !== 'function');
}

// Characters as a reader counts them, so an emoji is one and never split.
function length(text: string): number {
  let n = 0;
  for (const _ of text) n += 1;
  return n;
}

// Missing and null read alike: "—".
export function scalarText(value: unknown): string {
  if (value === null || value === undefined) return '—';
  return typeof value === 'string' ? value : String(value);
}

function optionalText(value: unknown): string | undefined {
  if (value === null || value === undefined || value === '') return undefined;
  return scalarText(value);
}

function isChangelog(value: unknown): value is Plain[] {
  return (
    Array.isArray(value) &&
    value.length > 0 &&
    value.every((item) => isPlainObject(item) && ('title' in item || 'body' in item))
  );
}

export function classifyAttribute(key: string, value: unknown): AttributeRow {
  if (typeof value === 'string' && (LONG_TEXT_KEYS.has(key) || length(value) > LONG_TEXT_AFTER))
    return { kind: 'long-text', key, text: value };
  if (isChangelog(value))
    return {
      kind: 'changelog',
      key,
      entries: value.map((item) => ({
        date: optionalText(item.date),
        title: optionalText(item.title),
        body: optionalText(item.body),
      })),
    };
  if (isPlainObject(value) && Object.values(value).every(isScalar))
    return {
      kind: 'flat-object',
      key,
      entries: Object.entries(value).map(([name, inner]) => [name, scalarText(inner)]),
    };
  if (typeof value === 'object' && value !== null) return { kind: 'simple', key, value, structured: true };
  return { kind: 'simple', key, text: scalarText(value), structured: false };
}

// In the object's own key order.
export function attributeRows(attributes: Plain | null | undefined): AttributeRow[] {
  if (!isPlainObject(attributes)) return [];
  return Object.entries(attributes).map(([key, value]) => classifyAttribute(key, value));
}

// A long text keeps its first and last h characters around one ellipsis, h = (width - 1) / 2.
export function truncateMiddle(text: string, width = 36): string {
  const chars = Array.from(text);
  if (chars.length <= width) return text;
  const half = Math.floor((width - 1) / 2);
  return `${chars.slice(0, half).join('')}…${chars.slice(chars.length - half).join('')}`;
}

// Structured values are shown as indented JSON, built a line at a time without recursion and only
// this many levels deep; a deeper part is one collapsed line that opens on request, so no value,
// however deep, holds up the page.
export const JSON_DEPTH = 6;
// Lines drawn before the rest waits behind "Show more".
export const JSON_LINES = 400;

export interface JsonLine {
  depth: number;
  text: string;
  // A part not drawn: where it is (to open it) and what it holds.
  collapsed?: { path: string; size: number; array: boolean };
}

interface Frame {
  entries: Array<[string | null, unknown]>;
  at: number;
  depth: number;
  path: string;
  // Levels that may still open below this one before parts collapse.
  budget: number;
  close: string;
  comma: boolean;
}

function isContainer(value: unknown): value is Record<string, unknown> | unknown[] {
  return typeof value === 'object' && value !== null;
}

function entriesOf(value: Record<string, unknown> | unknown[]): Array<[string | null, unknown]> {
  return Array.isArray(value) ? value.map((item) => [null, item]) : Object.entries(value);
}

function sizeOf(value: Record<string, unknown> | unknown[]): number {
  return Array.isArray(value) ? value.length : Object.keys(value).length;
}

// `open` holds the paths the operator opened; each opens JSON_DEPTH more levels below it. Without
// any part collapsed the lines are JSON.stringify(value, null, 2), line by line.
export function jsonLines(
  value: unknown,
  open: ReadonlySet<string> = new Set(),
  limit = JSON_LINES,
): { lines: JsonLine[]; more: boolean } {
  const lines: JsonLine[] = [];
  const scalar = (item: unknown) => (item === undefined ? 'null' : JSON.stringify(item));
  const push = (line: JsonLine) => {
    lines.push(line);
    return lines.length < limit;
  };
  if (!isContainer(value)) return { lines: [{ depth: 0, text: scalar(value) }], more: false };
  const stack: Frame[] = [];
  const begin = (
    item: Record<string, unknown> | unknown[],
    depth: number,
    lead: string,
    path: string,
    budget: number,
    comma: boolean,
  ): boolean => {
    const [opener, closer] = Array.isArray(item) ? ['[', ']'] : ['{', '}'];
    if (sizeOf(item) === 0) return push({ depth, text: `${lead}${opener}${closer}${comma ? ',' : ''}` });
    if (budget <= 0 && !open.has(path))
      return push({
        depth,
        text: `${lead}${opener}…${closer}${comma ? ',' : ''}`,
        collapsed: { path, size: sizeOf(item), array: Array.isArray(item) },
      });
    stack.push({
      entries: entriesOf(item),
      at: 0,
      depth,
      path,
      budget: open.has(path) ? JSON_DEPTH : budget,
      close: closer,
      comma,
    });
    return push({ depth, text: `${lead}${opener}` });
  };
  let going = begin(value, 0, '', '', JSON_DEPTH, false);
  while (going && stack.length) {
    const frame = stack[stack.length - 1]!;
    if (frame.at >= frame.entries.length) {
      stack.pop();
      going = push({ depth: frame.depth, text: `${frame.close}${frame.comma ? ',' : ''}` });
      continue;
    }
    const index = frame.at++;
    const [key, item] = frame.entries[index]!;
    const comma = frame.at < frame.entries.length;
    const lead = key === null ? '' : `${JSON.stringify(key)}: `;
    const path = `${frame.path}/${key ?? index}`;
    if (isContainer(item)) going = begin(item, frame.depth + 1, lead, path, frame.budget - 1, comma);
    else going = push({ depth: frame.depth + 1, text: `${lead}${scalar(item)}${comma ? ',' : ''}` });
  }
  return { lines, more: stack.length > 0 };
}
