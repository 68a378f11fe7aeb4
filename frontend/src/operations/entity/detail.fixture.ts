import type { Entity } from '../../data/records';
import type { DetailLoad, EntityDetail } from './load';

// An entity's detail with nothing but the record, for tests to fill in what they need.
export function detailOf(entity: Partial<Entity> = {}, parts: Partial<EntityDetail> = {}): EntityDetail {
  const slug = entity.slug ?? 'host:x';
  return {
    entity: { id: slug, slug, type: 'host', name: slug, attributes: {}, ...entity },
    relations: [],
    metrics: [],
    events: [],
    signals: [],
    tasks: [],
    knowledge: [],
    content: null,
    checks: [],
    activity: [],
    audit: [],
    ...parts,
  };
}

export function found(entity: Partial<Entity>, parts: Partial<EntityDetail> = {}): DetailLoad {
  return { status: 'found', detail: detailOf(entity, parts) };
}
