import { beforeEach, describe, expect, it, vi } from 'vitest';

const ok = <T>(value: T) => ({ ok: true, value });
const refused = (status: number, reason = '') => ({
  ok: false,
  failure: { kind: 'refused', status, reason },
});
const noReply = { ok: false, failure: { kind: 'no-reply', timedOut: true, reason: '' } };

const lists = [
  'fetchGraph',
  'fetchMetrics',
  'fetchEntityEvents',
  'fetchEntitySignals',
  'fetchEntityKnowledge',
  'fetchKnowledgeContent',
  'fetchChecks',
  'fetchAgentActivity',
  'fetchAudit',
] as const;
const api = vi.hoisted(() => {
  const operation = () => Object.assign(vi.fn(), { outcome: vi.fn() });
  return {
    fetchEntity: operation(),
    fetchGraph: operation(),
    fetchMetrics: operation(),
    fetchEntityEvents: operation(),
    fetchEntitySignals: operation(),
    fetchEntityKnowledge: operation(),
    fetchKnowledgeContent: operation(),
    fetchChecks: operation(),
    fetchAgentActivity: operation(),
    fetchAudit: operation(),
    entityTasks: vi.fn(),
  };
});
vi.mock('../../data/api', async (original) => ({
  ...(await original<typeof import('../../data/api')>()),
  ...api,
}));

import { loadEntityDetail } from './load';

const entity = (type: string) => ({ id: 'id-1', slug: `${type}:one`, type, name: 'One' });

beforeEach(() => {
  vi.resetAllMocks();
  for (const name of lists) api[name].outcome.mockResolvedValue(ok([]));
  api.entityTasks.mockResolvedValue(ok([]));
  api.fetchGraph.outcome.mockResolvedValue(
    ok({ nodes: [], edges: [{ source: 'a', target: 'b', type: 'runs_on' }] }),
  );
  api.fetchKnowledgeContent.outcome.mockResolvedValue(ok({ content: '# Steps' }));
});

describe('loading an entity', () => {
  it('asks for every list by the entity id, the checks by slug, and content only for documents', async () => {
    api.fetchEntity.outcome.mockResolvedValue(ok(entity('host')));
    const host = await loadEntityDetail('host:one');
    expect(api.fetchEntity.outcome).toHaveBeenCalledWith('host:one');
    expect(api.fetchGraph.outcome).toHaveBeenCalledWith({ root: 'id-1', depth: 1 });
    for (const call of [api.fetchMetrics, api.fetchEntityEvents, api.fetchEntitySignals, api.fetchAudit])
      expect(call.outcome).toHaveBeenCalledWith('id-1');
    expect(api.fetchChecks.outcome).toHaveBeenCalledWith('host:one');
    expect(api.entityTasks).toHaveBeenCalledWith(entity('host'));
    expect(api.fetchKnowledgeContent.outcome).not.toHaveBeenCalled();
    expect(host).toMatchObject({
      status: 'found',
      detail: { content: null, relations: [{ type: 'runs_on' }] },
    });
    expect(host.status === 'found' && host.detail.failures).toBeUndefined();

    for (const type of ['document', 'investigation', 'runbook']) {
      api.fetchEntity.outcome.mockResolvedValue(ok(entity(type)));
      expect(await loadEntityDetail(`${type}:one`)).toMatchObject({
        detail: { content: { content: '# Steps' } },
      });
    }
    expect(api.fetchKnowledgeContent.outcome).toHaveBeenCalledTimes(3);
  });

  it.each([
    ['a 404', refused(404), { status: 'missing' }],
    [
      'a 500 with its reason',
      refused(500, 'database is locked'),
      { status: 'failed', failure: { status: 500, reason: 'database is locked' } },
    ],
    ['a 403', refused(403), { status: 'failed', failure: { status: 403 } }],
    ['no reply', noReply, { status: 'failed', failure: { kind: 'no-reply' } }],
  ])('calls the entity missing only for a 404: %s', async (_case, answer, expected) => {
    api.fetchEntity.outcome.mockResolvedValueOnce(answer);
    expect(await loadEntityDetail('host:x')).toMatchObject(expected);
    expect(api.fetchGraph.outcome).not.toHaveBeenCalled();
    expect(api.entityTasks).not.toHaveBeenCalled();
  });

  it('names each section whose request failed and keeps the rest', async () => {
    api.fetchEntity.outcome.mockResolvedValue(ok(entity('runbook')));
    api.fetchGraph.outcome.mockResolvedValue(refused(500, 'graph offline'));
    api.entityTasks.mockResolvedValue(noReply);
    api.fetchKnowledgeContent.outcome.mockResolvedValue({
      ok: false,
      failure: { kind: 'unreadable', reason: '' },
    });
    api.fetchAudit.outcome.mockResolvedValue(
      ok([{ id: 'aud_1', ts: '', actor_type: 'user', action: 'edit' }]),
    );
    const result = await loadEntityDetail('runbook:one');
    expect(result).toMatchObject({
      status: 'found',
      detail: {
        relations: [],
        tasks: [],
        content: null,
        audit: [{ id: 'aud_1' }],
        failures: {
          relations: { status: 500, reason: 'graph offline' },
          tasks: { kind: 'no-reply' },
          content: { kind: 'unreadable' },
        },
      },
    });
  });
});
