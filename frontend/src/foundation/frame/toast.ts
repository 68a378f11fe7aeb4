import { toast } from 'svelte-sonner';

// The one way views report the outcome of an operator's action.
export function notifySuccess(message: string): void {
  toast.success(message);
}

export function notifyError(message: string): void {
  toast.error(message);
}

export function notifyInfo(message: string): void {
  toast.info(message);
}

export function notifyWarning(message: string): void {
  toast.warning(message);
}

export { toast };
