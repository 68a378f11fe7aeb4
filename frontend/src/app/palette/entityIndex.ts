import type { Readable } from 'svelte/store';
import { fetchEntities, fetchOntology } from '../../data/api';
import { getConnection } from '../../data/connection';
import { followLiveEvents, type LiveEvent } from '../../data/live';
import { createPoller, type Poller } from '../../data/poller';
import { describeFailure, type Failure } from '../../data/outcome';
import type { Entity } from '../../data/records';
import { onPageReset, pageStore, readonly } from '../../data/state';
import { prepare, type Prepared } from './match';
import type { Candidate } from './results';

// The fleet's entities, searched on the page: the server has no text query for them. The list is
// asked for one type at a time (the catalogue's entity list takes a type or a domain), loaded when
// the palette first opens and kept while the page lives.

export interface IndexedEntity extends Candidate {
  readonly kind: 'entity';
  readonly slug: string;
  readonly name: string;
  readonly type: string;
  readonly health: string | null;
}

export type IndexStatus = 'idle' | 'loading' | 'ready' | 'failed';

export interface EntityIndexState {
  status: IndexStatus;
  entities: readonly IndexedEntity[];
  // False when a type's list filled the server's page or was refused: the server holds entities
  // the palette cannot search, so it says how much it searched.
  complete: boolean;
  // The server the list came from; another server's list is never shown.
  server: string | null;
}

const initial = (): EntityIndexState => ({ status: 'idle', entities: [], complete: true, server: null });
const state = pageStore<EntityIndexState>(initial);
let current: EntityIndexState = initial();
state.subscribe((value) => (current = value));

export const entityIndex: Readable<EntityIndexState> = readonly(state);

export function indexEntity(entity: Entity): IndexedEntity {
  const slug = String(entity.slug);
  const name = typeof entity.name === 'string' ? entity.name : '';
  const fields: Prepared[] = [prepare(slug)];
  if (name && name.toLowerCase() !== slug.toLowerCase()) fields.push(prepare(name));
  return {
    kind: 'entity',
    key: `entity:${slug}`,
    fields,
    slug,
    name,
    type: typeof entity.type === 'string' ? entity.type : '',
    health: typeof entity.health === 'string' ? entity.health : null,
  };
}

export interface EntityList {
  entities: IndexedEntity[];
  complete: boolean;
}

export class EntityListError extends Error {
  constructor(readonly failure: Failure) {
    super(describeFailure(failure));
  }
}

// Every type of the ontology, asked for at once. An ontology that cannot be read, or a list that
// gets no reply, fails the whole load, so a half list never replaces a whole one; a type the server
// refuses or cuts leaves the list incomplete, and says so.
export async function loadEntityList(): Promise<EntityList> {
  const ontology = await fetchOntology.outcome();
  if (!ontology.ok) throw new EntityListError(ontology.failure);
  const types = [...new Set(ontology.value.map((type) => type?.name).filter(isText))];
  const lists = await Promise.all(types.map((type) => fetchEntities.outcome({ type })));
  const seen = new Set<string>();
  const entities: IndexedEntity[] = [];
  let complete = true;
  for (const list of lists) {
    if (!list.ok) {
      if (list.failure.kind !== 'refused') throw new EntityListError(list.failure);
      complete = false;
      continue;
    }
    if (list.cut) complete = false;
    for (const entity of list.value) {
      if (!entity || typeof entity.slug !== 'string' || !entity.slug || seen.has(entity.slug)) continue;
      seen.add(entity.slug);
      entities.push(indexEntity(entity));
    }
  }
  return { entities, complete };
}

function isText(value: unknown): value is string {
  return typeof value === 'string' && value !== '';
}

// Slugs and names change only with "entity." events; a touch changes neither.
export function changesList(type: string): boolean {
  return type.startsWith('entity.') && type !== 'entity.touched';
}

// A health change is applied to the entry in place rather than reloading the list.
function applyHealth(event: LiveEvent): void {
  const slug = event.data?.slug;
  const to = event.data?.to;
  if (typeof slug !== 'string' || typeof to !== 'string') return;
  const at = current.entities.findIndex((entity) => entity.slug === slug);
  if (at < 0) return;
  const entities = current.entities.slice();
  entities[at] = { ...entities[at]!, health: to };
  state.set({ ...current, entities });
}

let poller: Poller | null = null;
let stopFollowing: (() => void) | null = null;

// Starts loading (the first time, or for another server) and keeps the list fresh until the
// returned function is called. A second call while running only hands back the same stop.
export function followEntityIndex(): () => void {
  if (!poller) start();
  return stop;
}

// Asks again now, as Retry does after a failed load.
export function reloadEntityIndex(): void {
  if (!poller) return;
  if (current.status === 'failed') state.set({ ...current, status: 'loading' });
  poller.refresh();
}

function start(): void {
  const server = getConnection().apiUrl;
  if (current.server !== server) state.set({ ...initial(), status: 'loading', server });
  else if (current.status !== 'ready') state.set({ ...current, status: 'loading' });
  poller = createPoller({
    load: loadEntityList,
    apply: ({ entities, complete }) => state.set({ status: 'ready', entities, complete, server }),
    // A list already held stays; without one the palette says it could not load.
    onError: () => {
      if (current.status !== 'ready') state.set({ ...current, status: 'failed' });
    },
  });
  poller.start();
  stopFollowing = followLiveEvents(
    (type) => changesList(type) || type === 'health.changed',
    (event) => (event.type === 'health.changed' ? applyHealth(event) : poller?.nudge()),
  );
}

function stop(): void {
  stopFollowing?.();
  stopFollowing = null;
  poller?.stop();
  poller = null;
  // A load cut short leaves nothing half done: the next open starts it again.
  if (current.status === 'loading' && current.entities.length === 0)
    state.set({ ...current, status: 'idle' });
}

onPageReset(() => {
  stopFollowing?.();
  stopFollowing = null;
  poller?.stop();
  poller = null;
});
