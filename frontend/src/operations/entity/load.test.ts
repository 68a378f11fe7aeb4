import { beforeEach, describe, expect, it, vi } from 'vitest';
import { RequestError } from '../../data/api/client';

const api = vi.hoisted(() => ({
  fetchEntity: vi.fn(),
  fetchGraph: vi.fn(),
  fetchMetrics: vi.fn(),
  fetchEntityEvents: vi.fn(),
  fetchEntitySignals: vi.fn(),
  tasksForEntity: vi.fn(),
  fetchEntityKnowledge: vi.fn(),
  fetchKnowledgeContent: vi.fn(),
  fetchChecks: vi.fn(),
  fetchAgentActivity: vi.fn(),
  fetchAudit: vi.fn(),
}));
vi.mock('../../data/api', async (original) => ({
  ...(await original<typeof import('../../data/api')>()),
  ...api,
}));

import { loadEntityDetail } from './load';

const entity = (type: string) => ({ id: 'id-1', slug: `${type}:one`, type, name: 'One' });

beforeEach(() => {
  vi.resetAllMocks();
  for (const call of Object.values(api)) call.mockResolvedValue([]);
  api.fetchGraph.mockResolvedValue({ nodes: [], edges: [{ source: 'a', target: 'b', type: 'runs_on' }] });
  api.fetchKnowledgeContent.mockResolvedValue({ content: '# Steps' });
});

describe('loading an entity', () => {
  it('asks for every list by the entity id, the checks by slug, and content only for documents', async () => {
    api.fetchEntity.mockResolvedValue(entity('host'));
    const host = await loadEntityDetail('host:one');
    expect(api.fetchEntity).toHaveBeenCalledWith('host:one');
    expect(api.fetchGraph).toHaveBeenCalledWith({ root: 'id-1', depth: 1 });
    for (const call of [api.fetchMetrics, api.fetchEntityEvents, api.fetchEntitySignals, api.fetchAudit])
      expect(call).toHaveBeenCalledWith('id-1');
    expect(api.fetchChecks).toHaveBeenCalledWith('host:one');
    expect(api.tasksForEntity).toHaveBeenCalledWith(entity('host'));
    expect(api.fetchKnowledgeContent).not.toHaveBeenCalled();
    expect(host).toMatchObject({
      status: 'found',
      detail: { content: null, relations: [{ type: 'runs_on' }] },
    });

    for (const type of ['document', 'investigation', 'runbook']) {
      api.fetchEntity.mockResolvedValue(entity(type));
      const doc = await loadEntityDetail(`${type}:one`);
      expect(doc).toMatchObject({ detail: { content: { content: '# Steps' } } });
    }
    expect(api.fetchKnowledgeContent).toHaveBeenCalledTimes(3);
  });

  it('tells a missing entity from a server that does not answer, and asks nothing more of either', async () => {
    api.fetchEntity.mockResolvedValueOnce(null);
    expect(await loadEntityDetail('host:gone')).toEqual({ status: 'missing' });
    api.fetchEntity.mockRejectedValueOnce(new RequestError('not-json', '/api/v1/entities/x'));
    expect(await loadEntityDetail('host:x')).toEqual({ status: 'missing' });
    api.fetchEntity.mockRejectedValueOnce(new RequestError('no-reply', '/api/v1/entities/x'));
    expect(await loadEntityDetail('host:x')).toEqual({ status: 'unreachable' });
    expect(api.fetchGraph).not.toHaveBeenCalled();
    expect(api.tasksForEntity).not.toHaveBeenCalled();
  });

  it('leaves a section empty when its request fails and keeps the rest', async () => {
    api.fetchEntity.mockResolvedValue(entity('runbook'));
    api.fetchGraph.mockResolvedValue(null);
    api.tasksForEntity.mockRejectedValue(new RequestError('no-reply', '/api/v1/graph'));
    api.fetchKnowledgeContent.mockRejectedValue(
      new RequestError('not-json', '/api/v1/knowledge/content/id-1'),
    );
    api.fetchAudit.mockResolvedValue([{ id: 'aud_1', ts: '', actor_type: 'user', action: 'edit' }]);
    const result = await loadEntityDetail('runbook:one');
    expect(result).toMatchObject({
      status: 'found',
      detail: { relations: [], tasks: [], content: null, audit: [{ id: 'aud_1' }] },
    });
  });
});
