import type { StoredToolCall } from '../records';
import { randomId } from './ids';
import type { ToolCall } from './types';

function isObject(value: unknown): value is Record<string, unknown> {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

// An error of a failed call as text; anything but a non-empty value means no error.
export function errorText(value: unknown): string | undefined {
  if (value === undefined || value === null || value === '') return undefined;
  return typeof value === 'string' ? value : JSON.stringify(value);
}

export function argsOf(value: unknown): Record<string, unknown> | undefined {
  return isObject(value) ? value : undefined;
}

// A tool call as the page keeps it, from whatever keys a record or a stream event carried.
export function toolCall(record: Record<string, unknown>, id: string): ToolCall {
  const hasResult = 'result' in record || errorText(record.error) !== undefined;
  const type =
    typeof record.type === 'string' && record.type ? record.type : hasResult ? 'tool_result' : 'tool_use';
  const call: ToolCall = { id, type, name: typeof record.name === 'string' ? record.name : '' };
  const args = argsOf(record.args);
  if (args) call.args = args;
  if (type === 'tool_result') {
    if (record.result !== undefined && record.result !== null) call.result = record.result;
    const error = errorText(record.error);
    if (error !== undefined) call.error = error;
  }
  return call;
}

// Stored records of one message: the records of one call share its id, and a later record's keys
// are laid over the earlier ones (a use, then its result, make one "tool_result" call with the
// use's name and arguments). A record without an id stands alone. Each call keeps the place of
// its first record.
export function mergeToolCalls(records: readonly StoredToolCall[] | null | undefined): ToolCall[] {
  const merged = new Map<string, Record<string, unknown>>();
  for (const record of records ?? []) {
    if (!isObject(record)) continue;
    const id = typeof record.id === 'string' && record.id ? record.id : randomId();
    const earlier = merged.get(id) ?? {};
    // A null key is a missing key: it does not wipe what the earlier record said.
    const laid = { ...earlier };
    for (const [key, value] of Object.entries(record))
      if (value !== null && value !== undefined) laid[key] = value;
    merged.set(id, laid);
  }
  return Array.from(merged, ([id, record]) => toolCall(record, id));
}
