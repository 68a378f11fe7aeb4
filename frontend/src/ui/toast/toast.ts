import { toast } from 'svelte-sonner';
import { describeFailure, type Failure, type Outcome } from '../../data/outcome';

// The one way views report the outcome of an operator's action. A description, when given, is
// shown under the title in smaller text.
export function notifySuccess(message: string): void {
  toast.success(message);
}

export function notifyError(message: string, description?: string): void {
  toast.error(message, description ? { description } : undefined);
}

// A change that did not take: the failure text, with what went wrong in the operator's words (the
// server's reason when it gave one) under it.
export function notifyFailure(message: string, failure: Failure): void {
  notifyError(message, describeFailure(failure));
}

export interface ChangeReport<T> {
  // Names the object: "Signal backup_stale on host:db-01 acknowledged".
  success: string | ((value: T) => string);
  failure: string;
}

// One way to settle every change: send it, toast what came of it, and hand the outcome back.
export async function settle<T>(send: () => Promise<Outcome<T>>, report: ChangeReport<T>): Promise<Outcome<T>> {
  const outcome = await send();
  if (outcome.ok) {
    notifySuccess(typeof report.success === 'function' ? report.success(outcome.value) : report.success);
  } else {
    notifyFailure(report.failure, outcome.failure);
  }
  return outcome;
}

export { toast };
