import type { PendingApproval, ToolCall } from './types';

const uuid = '[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}';
const executionId = new RegExp(`\\bexecution\\s+(${uuid})(?![0-9a-f])`, 'i');
const destructiveWord = /\bDESTRUCTIVE\b/;

// Arguments are read as text; null counts as missing, an empty text as a value.
function argText(args: Record<string, unknown> | undefined, key: string): string | undefined {
  const value = args?.[key];
  if (value === undefined || value === null) return undefined;
  return typeof value === 'string' ? value : JSON.stringify(value);
}

function resultText(result: unknown): string {
  if (result === undefined || result === null) return '';
  if (typeof result === 'string') return result;
  try {
    return JSON.stringify(result) ?? '';
  } catch {
    return '';
  }
}

// The actions in these tool results that wait for the operator's approval, in call order. The
// server says so in words: "Execution <uuid> requires approval", with "DESTRUCTIVE" when it is.
export function extractPendingApprovals(tools: readonly ToolCall[]): PendingApproval[] {
  const found: PendingApproval[] = [];
  for (const call of tools) {
    if (call.type !== 'tool_result') continue;
    const text = resultText(call.result);
    if (!text.includes('requires approval')) continue;
    const match = executionId.exec(text);
    if (!match) continue;
    const approval: PendingApproval = {
      executionId: match[1]!,
      action: argText(call.args, 'action') ?? argText(call.args, 'purpose') ?? (call.name || 'unknown'),
      target: argText(call.args, 'target') ?? 'unknown',
      destructive: destructiveWord.test(text),
    };
    const command = argText(call.args, 'command');
    const purpose = argText(call.args, 'purpose');
    if (command !== undefined) approval.command = command;
    if (purpose !== undefined) approval.purpose = purpose;
    found.push(approval);
  }
  return found;
}
