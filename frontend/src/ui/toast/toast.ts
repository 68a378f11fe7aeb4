import { toast } from 'svelte-sonner';
import type { Refusal } from '../../data/api/client';

// The one way views report the outcome of an operator's action. A description, when given, is
// shown under the title in smaller text.
export function notifySuccess(message: string): void {
  toast.success(message);
}

export function notifyError(message: string, description?: string): void {
  toast.error(message, description ? { description } : undefined);
}

// A refused change: the fixed failure text, with the server's reason under it when it gave one.
export function notifyRefusal(message: string, refusal?: Refusal | null): void {
  notifyError(message, refusal?.error || undefined);
}

export { toast };
