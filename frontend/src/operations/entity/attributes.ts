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
  | { kind: 'simple'; key: string; text: string; structured: boolean };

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
  if (typeof value === 'object' && value !== null)
    return { kind: 'simple', key, text: JSON.stringify(value, null, 2), structured: true };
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
