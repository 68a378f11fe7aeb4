import { updateCheck, type Change } from '../../data/api';
import { notifyRefusal, notifySuccess } from '../../ui/toast/toast';
import type { EntityCheck } from '../../data/records';

// Switches a check on or off at the version the panel holds; a stale version is refused by the
// server. The updated check when it took the change, null otherwise (the toast says which).
export async function toggleCheck(check: EntityCheck): Promise<EntityCheck | null> {
  let outcome: Change<EntityCheck> | null = null;
  try {
    outcome = await updateCheck(check.id, check.version, { enabled: !check.enabled });
  } catch {
    outcome = null;
  }
  if (outcome?.ok) {
    const updated = outcome.value;
    notifySuccess(`${updated.slug ?? check.slug} ${updated.enabled ? 'enabled' : 'disabled'}`);
    return updated;
  }
  notifyRefusal('Failed to update check', outcome?.refusal);
  return null;
}

// The panel's lists change in place: the record with the same id gives way to the new one.
export function replaceById<T extends { id: string }>(list: readonly T[], updated: T): T[] {
  return list.map((item) => (item.id === updated.id ? updated : item));
}
