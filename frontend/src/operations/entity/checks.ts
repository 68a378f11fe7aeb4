import { updateCheck } from '../../data/api';
import type { EntityCheck } from '../../data/records';
import { notifyError, notifyFailure, notifySuccess } from '../../ui/toast/toast';

function isCheck(value: unknown): value is EntityCheck {
  return (
    typeof value === 'object' &&
    value !== null &&
    typeof (value as EntityCheck).id === 'string' &&
    typeof (value as EntityCheck).version === 'number' &&
    typeof (value as EntityCheck).enabled === 'boolean'
  );
}

// A 412 carries the check as the server holds it, as the reply itself or under `check`.
function currentCheckOf(body: unknown): EntityCheck | null {
  if (isCheck(body)) return body;
  const inner = (body as { check?: unknown } | null)?.check;
  return isCheck(inner) ? inner : null;
}

// Switches a check on or off at the version the panel holds. The record the panel should hold
// afterwards: the updated check when the server took the change; the server's current check when it
// refused a stale version (412), so the next toggle sends the right version; null otherwise.
export async function toggleCheck(check: EntityCheck): Promise<EntityCheck | null> {
  const outcome = await updateCheck(check.id, check.version, { enabled: !check.enabled });
  if (outcome.ok) {
    const updated = outcome.value;
    notifySuccess(`${updated.slug ?? check.slug} ${updated.enabled ? 'enabled' : 'disabled'}`);
    return updated;
  }
  const { failure } = outcome;
  const current = failure.kind === 'refused' && failure.status === 412 ? currentCheckOf(failure.body) : null;
  if (current) {
    notifyError(
      `Failed to update check: ${current.slug ?? check.slug}`,
      `Changed elsewhere — now ${current.enabled ? 'enabled' : 'disabled'}`,
    );
    return current;
  }
  notifyFailure(`Failed to update check: ${check.slug}`, failure);
  return null;
}

// The panel's lists change in place: the record with the same id gives way to the new one.
export function replaceById<T extends { id: string }>(list: readonly T[], updated: T): T[] {
  return list.map((item) => (item.id === updated.id ? updated : item));
}
