import type { ToolCall } from '../../data/chat';

export type Row = Record<string, unknown>;

export function isObject(value: unknown): value is Row {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

function hasResult(call: ToolCall): boolean {
  return call.type === 'tool_result' && call.result !== undefined && call.result !== null;
}

// The list a list card draws: the result's `data` key when it holds something, otherwise the result
// itself; anything but a list is no data.
export function listData(call: ToolCall): unknown[] | null {
  if (!hasResult(call)) return null;
  const result = call.result;
  const data = isObject(result) && result.data != null ? result.data : result;
  return Array.isArray(data) ? data : null;
}

// The record the entity card draws: a list gives its first element, an object's `data` key its
// first element (when a list) or itself; any other result is the record. Null or missing is none.
export function entityData(call: ToolCall): unknown {
  if (!hasResult(call)) return null;
  const result = call.result;
  let data: unknown = result;
  if (Array.isArray(result)) data = result[0];
  else if (isObject(result) && 'data' in result)
    data = Array.isArray(result.data) ? result.data[0] : result.data;
  return data ?? null;
}

export type CardState = 'running' | 'failed' | 'empty' | 'filled';

export function cardState(call: ToolCall, filled: boolean): CardState {
  if (call.type === 'tool_use') return 'running';
  if (call.type === 'tool_result' && call.error) return 'failed';
  return filled ? 'filled' : 'empty';
}

// Text of a field that must be non-empty text to count.
export function textOf(value: unknown): string | null {
  return typeof value === 'string' && value !== '' ? value : null;
}

// "{n} entry" or "{n} entries".
export function plural(count: number, one: string, many: string): string {
  return `${count} ${count === 1 ? one : many}`;
}

// A cell of a table: text as it is, objects (and lists) as JSON, numbers and the rest as text.
export function cellText(value: unknown): string {
  if (value === undefined || value === null) return '—';
  if (typeof value === 'object') return JSON.stringify(value);
  return String(value);
}
