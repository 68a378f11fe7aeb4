import type { ToolCall } from '../../data/chat';
import { isObject, textOf, type Row } from './data';

// Keys that are the card's own fields or bookkeeping, never shown among the facts.
const skippedAttributes = new Set([
  'slug',
  'type',
  'name',
  'state',
  'health',
  'last_check',
  'version',
  'created_at',
  'updated_at',
  'maintenance_until',
  '__renderer',
  'data',
  'attrs',
  'attributes',
  'enrolled_at',
]);

const factKeys = ['mesh_ip', 'ip', 'version', 'age_pubkey', 'enrolled_at', 'last_check'] as const;
const maxFacts = 4;

function field(source: unknown, key: string): string | null {
  return isObject(source) ? textOf(source[key]) : null;
}

// What the card is called in every state: the entity's slug, else what the call asked for.
export function entityLabel(call: ToolCall, data: unknown): string {
  const args = call.args;
  return (
    field(data, 'slug') ??
    field(args, 'slug_or_id') ??
    field(args, 'hostname') ??
    field(data, 'hostname') ??
    field(args, 'service_slug') ??
    field(data, 'service_slug') ??
    call.name
  );
}

export interface Fact {
  key: string;
  value: string;
}

export function entityFacts(data: unknown): Fact[] {
  if (!isObject(data)) return [];
  const facts: Fact[] = [];
  for (const key of factKeys) {
    const value = textOf(data[key]);
    if (value === null) continue;
    facts.push(fact(key, value));
    if (facts.length === maxFacts) return facts;
  }
  const attributes = isObject(data.attributes) ? data.attributes : isObject(data.attrs) ? data.attrs : null;
  for (const [key, value] of Object.entries(attributes ?? {})) {
    if (skippedAttributes.has(key) || value === null || value === undefined || value === '') continue;
    facts.push(fact(key, typeof value === 'object' ? JSON.stringify(value) : String(value)));
    if (facts.length === maxFacts) break;
  }
  return facts;
}

// A public key says enough in its first 16 characters, wherever the record keeps it.
function fact(key: string, value: string): Fact {
  return { key, value: key === 'age_pubkey' && value.length > 16 ? `${value.slice(0, 16)}…` : value };
}

export type EntityIcon = 'monitor' | 'container' | 'globe' | 'zap' | 'box';

export function entityIcon(type: string | null): EntityIcon {
  switch (type) {
    case 'host':
      return 'monitor';
    case 'lxc':
      return 'container';
    case 'service':
      return 'globe';
    case 'check':
      return 'zap';
    default:
      return 'box';
  }
}

export interface EntitySummary {
  slug: string;
  type: string | null;
  state: string | null;
  // Shown only when known: "unknown" says nothing the card should spend a line on.
  health: string | null;
  lastCheck: string | null;
  facts: Fact[];
}

export function entitySummary(call: ToolCall, data: unknown): EntitySummary {
  const record: Row = isObject(data) ? data : {};
  const health = textOf(record.health);
  return {
    slug: textOf(record.slug) ?? entityLabel(call, data),
    type: textOf(record.type),
    state: textOf(record.state),
    health: health === 'unknown' ? null : health,
    lastCheck: textOf(record.last_check),
    facts: entityFacts(data),
  };
}

export function entityFilledLabel(call: ToolCall, data: unknown): string {
  const record: Row = isObject(data) ? data : {};
  const slug = textOf(record.slug) ?? entityLabel(call, data);
  return `Entity: ${slug} — ${textOf(record.type) ?? '—'} — ${textOf(record.health) ?? 'no health data'}`;
}
