import { get } from 'svelte/store';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { Entity } from '../../data/records';

const api = vi.hoisted(() => ({ fetchOntology: { outcome: vi.fn() }, fetchEntities: { outcome: vi.fn() } }));
const live = vi.hoisted(() => ({
  handlers: [] as Array<{ matches: (type: string) => boolean; onEvent: (event: unknown) => void }>,
  stopped: 0,
}));
vi.mock('../../data/api', () => api);
vi.mock('../../data/live', () => ({
  followLiveEvents: (matches: (type: string) => boolean, onEvent: (event: unknown) => void) => {
    live.handlers.push({ matches, onEvent });
    return () => (live.stopped += 1);
  },
}));

import { adoptConnection } from '../../data/connection';
import { resetPageState } from '../../data/state';
import { entityIndex, followEntityIndex, reloadEntityIndex } from './entityIndex';

function entity(slug: string, type: string, extra: Partial<Entity> = {}): Entity {
  return { id: slug, slug, type, name: slug.split(':')[1]!, health: 'healthy', ...extra };
}

// The fleet by type, as the server lists it.
let fleet: Record<string, Entity[]>;

function emit(type: string, data: Record<string, unknown> = {}) {
  for (const handler of live.handlers) if (handler.matches(type)) handler.onEvent({ id: 1, type, data });
}

const read = <T>(value: T, cut?: { shown: number; limit: number }) => ({
  ok: true,
  value,
  ...(cut ? { cut } : {}),
});
const noReply = { ok: false, failure: { kind: 'no-reply', timedOut: true, reason: 'no reply within 15 s' } };

const slugs = () => get(entityIndex).entities.map((e) => e.slug);

beforeEach(() => {
  vi.useFakeTimers();
  live.handlers = [];
  live.stopped = 0;
  fleet = {
    host: [entity('host:web-01', 'host'), entity('host:nas-01', 'host')],
    service: [entity('service:nginx', 'service')],
  };
  api.fetchOntology.outcome.mockImplementation(async () =>
    read(Object.keys(fleet).map((name) => ({ name, domain: 'compute' }))),
  );
  api.fetchEntities.outcome.mockImplementation(async ({ type }: { type: string }) => read(fleet[type] ?? []));
});

afterEach(() => {
  resetPageState();
  vi.useRealTimers();
  vi.clearAllMocks();
});

describe('the palette’s entity list', () => {
  it('asks for every type of the ontology once, and keeps the list after the palette is gone', async () => {
    const stop = followEntityIndex();
    expect(get(entityIndex).status).toBe('loading');
    await vi.runAllTimersAsync();
    expect(api.fetchEntities.outcome.mock.calls.map(([filter]) => filter)).toEqual([
      { type: 'host' },
      { type: 'service' },
    ]);
    expect(get(entityIndex)).toMatchObject({ status: 'ready', complete: true });
    expect(slugs()).toEqual(['host:web-01', 'host:nas-01', 'service:nginx']);

    stop();
    expect(live.stopped).toBe(1);
    expect(slugs()).toHaveLength(3);
  });

  it('loads again on entity events but not on a touch, and applies a health change in place', async () => {
    followEntityIndex();
    await vi.runAllTimersAsync();
    const asked = api.fetchOntology.outcome.mock.calls.length;

    emit('entity.touched', { slug: 'host:web-01' });
    await vi.runAllTimersAsync();
    expect(api.fetchOntology.outcome).toHaveBeenCalledTimes(asked);

    fleet.service!.push(entity('service:grafana', 'service'));
    emit('entity.created', { slug: 'service:grafana' });
    await vi.runAllTimersAsync();
    expect(slugs()).toContain('service:grafana');

    emit('health.changed', { slug: 'host:nas-01', from: 'healthy', to: 'down' });
    expect(get(entityIndex).entities.find((e) => e.slug === 'host:nas-01')?.health).toBe('down');
    expect(api.fetchOntology.outcome).toHaveBeenCalledTimes(asked + 1);
  });

  it('says it failed when the first load gets no reply, keeps a list it has, and loads again on Retry', async () => {
    api.fetchEntities.outcome.mockResolvedValueOnce(noReply);
    followEntityIndex();
    await vi.runAllTimersAsync();
    expect(get(entityIndex)).toMatchObject({ status: 'failed', entities: [] });

    reloadEntityIndex();
    expect(get(entityIndex).status).toBe('loading');
    await vi.runAllTimersAsync();
    expect(get(entityIndex).status).toBe('ready');

    api.fetchOntology.outcome.mockResolvedValueOnce(noReply);
    emit('entity.updated');
    await vi.runAllTimersAsync();
    expect(get(entityIndex).status).toBe('ready');
    expect(slugs()).toHaveLength(3);
  });

  it('never shows one server’s entities for another', async () => {
    followEntityIndex()();
    await vi.runAllTimersAsync();
    const stop = followEntityIndex();
    await vi.runAllTimersAsync();
    expect(slugs()).toHaveLength(3);
    stop();

    adoptConnection({ apiUrl: 'https://other.example', token: 't' });
    fleet = { host: [entity('host:elsewhere', 'host')] };
    let answer!: () => void;
    api.fetchOntology.outcome.mockImplementationOnce(
      () => new Promise((resolve) => (answer = () => resolve(read([{ name: 'host', domain: 'compute' }])))),
    );
    followEntityIndex();
    expect(get(entityIndex)).toMatchObject({ status: 'loading', entities: [] });
    answer();
    await vi.runAllTimersAsync();
    expect(slugs()).toEqual(['host:elsewhere']);
  });

  it.each([
    ['a type cut by the server', () => read(fleet.service, { shown: 1, limit: 1 })],
    ['a type refused', () => ({ ok: false, failure: { kind: 'refused', status: 403, reason: '' } })],
  ])('knows it is incomplete after %s, and keeps the rest', async (_, service) => {
    api.fetchEntities.outcome.mockImplementation(async ({ type }: { type: string }) =>
      type === 'service' ? service() : read(fleet[type] ?? []),
    );
    followEntityIndex();
    await vi.runAllTimersAsync();
    expect(get(entityIndex)).toMatchObject({ status: 'ready', complete: false });
    expect(slugs()).toContain('host:web-01');
  });

  it('fails rather than showing no entities when the ontology is refused', async () => {
    api.fetchOntology.outcome.mockResolvedValue({
      ok: false,
      failure: { kind: 'refused', status: 500, reason: 'x' },
    });
    followEntityIndex();
    await vi.runAllTimersAsync();
    expect(get(entityIndex)).toMatchObject({ status: 'failed', entities: [] });
  });

  it('skips records without a slug and lists an entity once', async () => {
    fleet = {
      host: [entity('host:web-01', 'host'), { id: 'x', type: 'host' } as Entity],
      alias: [entity('host:web-01', 'host')],
    };
    followEntityIndex();
    await vi.runAllTimersAsync();
    expect(slugs()).toEqual(['host:web-01']);
  });
});
