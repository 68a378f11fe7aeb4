import { existsSync } from 'node:fs';
import { get } from 'svelte/store';
import { afterAll, beforeAll, beforeEach, describe, expect, it } from 'vitest';
import { freePort, Sim, simBinary } from '../../e2e/support/sim';
import * as api from '../../src/data/api';
import { saveConnection } from '../../src/data/connection';
import { acquireLiveStream, acquireSummary, connectionState, liveEvents, summary } from '../../src/data/live';
import type { Entity } from '../../src/data/records';
import { resetPageState } from '../../src/data/state';
import { eventSourceClass } from './support/eventSource';

const present = existsSync(simBinary);

async function until(what: string, check: () => boolean | Promise<boolean>, ms = 10_000): Promise<void> {
  const deadline = Date.now() + ms;
  while (!(await check())) {
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
    await new Promise((r) => setTimeout(r, 25));
  }
}

if (!present) {
  const why = `${simBinary} is missing: build it (cmake --build build --target halvo-sim) or point HALVO_SIM at one`;
  console.warn(`halvo-sim integration suite skipped: ${why}`);
  it.skip(why, () => {});
}

describe.skipIf(!present)('console data layer against halvo-sim', () => {
  let sim: Sim;

  // The same request made by hand, to compare what the operations hand back with what was sent.
  async function raw(path: string, key: string): Promise<unknown> {
    const response = await fetch(sim.url + path, {
      headers: { Authorization: `Bearer ${sim.token}`, 'Content-Type': 'application/json' },
    });
    expect(response.status, path).toBe(200);
    return ((await response.json()) as Record<string, unknown>)[key];
  }

  async function recorded(): Promise<Array<Record<string, unknown>>> {
    return (await (await sim.control('requests')).json()) as Array<Record<string, unknown>>;
  }

  beforeAll(async () => {
    sim = await new Sim({ console: false, extraArgs: ['--pace', '0'] }).start();
  });

  afterAll(async () => {
    await sim?.stop();
  });

  beforeEach(async () => {
    // A fresh page each time: a case that meets a 401 ends its page's session.
    resetPageState();
    saveConnection({ apiUrl: sim.url, token: sim.token });
    await sim.control('reset');
    await sim.control('requests/clear');
  });

  it('reads the demo fleet without loss', async () => {
    const fleet = await api.fetchSummary();
    expect(fleet).not.toBeNull();
    const byType = fleet!.entities_by_type ?? {};
    expect(Object.keys(byType).length).toBeGreaterThan(0);

    const entities: Entity[] = [];
    for (const [type, count] of Object.entries(byType)) {
      const list = await api.fetchEntities({ type });
      expect(list.length, type).toBe(Math.min(count, 200));
      expect(list.every((e) => e.type === type)).toBe(true);
      entities.push(...list);
    }
    const ontology = await api.fetchOntology();
    expect(ontology).toEqual(await raw('/api/v1/ontology', 'entity_types'));
    let inDomains = 0;
    for (const domain of new Set(ontology.map((t) => t.domain)))
      inDomains += (await api.fetchEntities({ domain })).length;
    expect(inDomains).toBe(entities.filter((e) => ontology.some((t) => t.name === e.type)).length);

    const lists: Array<[string, () => Promise<unknown[]>, string, string]> = [
      ['signals', api.fetchSignals, '/api/v1/signals?limit=200', 'items'],
      ['approvals', api.fetchApprovals, '/api/v1/approvals?limit=200', 'items'],
      ['recent activity', api.fetchRecentActivity, '/api/v1/activity/recent?limit=50', 'items'],
      ['learning timeline', api.fetchLearningTimeline, '/api/v1/learning/timeline', 'items'],
      ['learning trend', api.fetchLearningTrend, '/api/v1/learning/trend', 'items'],
      ['patterns', api.fetchPatterns, '/api/v1/patterns', 'items'],
      ['skills', api.fetchSkills, '/api/v1/skills', 'items'],
      ['sessions', api.fetchSessions, '/agent/sessions', 'sessions'],
    ];
    for (const [name, operation, path, key] of lists) {
      const got = await operation();
      expect(got.length, name).toBeGreaterThan(0);
      expect(got, name).toEqual(await raw(path, key));
    }

    // Per-entity reads, over a few entities of each kind that has some.
    let perEntity = 0;
    const sample = Object.keys(byType).flatMap((type) => entities.filter((e) => e.type === type).slice(0, 2));
    for (const entity of sample) {
      const id = encodeURIComponent(entity.id);
      const slug = encodeURIComponent(entity.slug);
      const reads: Array<[() => Promise<unknown[]>, string]> = [
        [() => api.fetchMetrics(entity.id), `/api/v1/metrics?entity_id=${id}&rollup=auto`],
        [() => api.fetchEntityEvents(entity.id), `/api/v1/events?entity_id=${id}&limit=50`],
        [() => api.fetchChecks(entity.slug), `/api/v1/checks?target=${slug}&limit=50`],
        [() => api.fetchEntitySignals(entity.id), `/api/v1/signals?entity_id=${id}&limit=50`],
        [() => api.fetchTargetExecutions(entity.id), `/api/v1/executions?target=${id}&limit=50`],
        [() => api.fetchAgentActivity(entity.id), `/api/v1/agent-activity?entity_id=${id}&limit=50`],
        [() => api.fetchAudit(entity.id), `/api/v1/audit?entity_id=${id}&limit=50`],
        [() => api.fetchBlastRadius(entity.slug), `/api/v1/entities/${slug}/blast-radius`],
        [() => api.fetchEntityKnowledge(entity.id), `/api/v1/knowledge/${id}`],
      ];
      for (const [operation, path] of reads) {
        const got = await operation();
        expect(got, path).toEqual(await raw(path, 'items'));
        perEntity += got.length;
      }
      expect(await api.fetchEntity(entity.slug)).toMatchObject({ id: entity.id, slug: entity.slug });
    }
    expect(perEntity).toBeGreaterThan(0);

    const sessions = await api.fetchSessions();
    let agentItems = 0;
    for (const session of sessions.slice(0, 5)) {
      const id = encodeURIComponent(session.id);
      for (const [operation, path, key] of [
        [api.fetchSessionMessages, `/agent/sessions/${id}`, 'messages'],
        [api.fetchPlan, `/agent/sessions/${id}/plan`, 'steps'],
        [api.fetchQuestions, `/agent/sessions/${id}/questions`, 'questions'],
      ] as const) {
        const got = await operation(session.id);
        expect(got, path).toEqual(await raw(path, key));
        agentItems += got.length;
      }
    }
    expect(agentItems).toBeGreaterThan(0);

    const digest = await api.fetchRecentKnowledge();
    expect(digest.items.length).toBeGreaterThan(0);
    expect((await api.fetchRecentKnowledge('velis-agent')).items.every((i) => i.agent_authored)).toBe(true);

    const requests = await recorded();
    expect(requests.length).toBeGreaterThan(0);
    expect(requests.filter((r) => r.auth !== 'valid' || r.content_type !== 'application/json')).toEqual([]);
  });

  it('finds entities by slugs that need encoding, and nothing for unknown ones', async () => {
    const entities = [
      ...(await api.fetchEntities({ type: 'dataset' })),
      ...(await api.fetchEntities({ type: 'host' })),
    ];
    const awkward = entities.find((e) => e.slug.includes('/')) ?? entities[0]!;
    expect(await api.fetchEntity(awkward.slug)).toMatchObject({ slug: awkward.slug });
    expect(await api.fetchEntity('host:no-such-host')).toBeNull();

    const graph = await api.fetchGraph({ root: awkward.slug, depth: 1, includeStatus: true });
    expect(graph?.nodes.some((n) => n.slug === awkward.slug)).toBe(true);
    expect(graph?.health).toBeTruthy();

    const documents = (await api.searchKnowledge('nginx')).concat(await api.searchKnowledge('backup'));
    expect(documents.length).toBeGreaterThan(0);
    const doc = await api.fetchEntity(documents[0]!.slug);
    const content = await api.fetchKnowledgeContent(doc!.id);
    expect(typeof content?.content).toBe('string');
  });

  it('finds the tasks that acted on an entity', async () => {
    const tasks = await api.fetchEntities({ type: 'task' });
    expect(tasks.length).toBeGreaterThan(0);
    const graph = await api.fetchGraph({ root: tasks[0]!.slug, depth: 1 });
    const touched = graph!.edges.find((e) => e.type === 'involves' && !e.target.startsWith('execution:'));
    const entity = await api.fetchEntity(touched!.target);
    const found = await api.tasksForEntity(entity!);
    expect(found.map((t) => t.task.slug)).toContain(tasks[0]!.slug);
  });

  it('changes signals, approvals, executions, checks, questions and sessions', async () => {
    const open = (await api.fetchSignals()).filter((s) => s.state === 'raised');
    expect(open.length).toBeGreaterThanOrEqual(3);
    expect(await api.ackSignal(open[0]!.id)).toMatchObject({
      ok: true,
      value: { id: open[0]!.id, state: 'acknowledged' },
    });
    expect(await api.resolveSignal(open[1]!.id)).toMatchObject({ ok: true, value: { state: 'resolved' } });
    expect(await api.muteSignal(open[2]!.id, new Date(Date.now() + 3_600_000))).toMatchObject({
      ok: true,
      value: { state: 'muted' },
    });
    // Acknowledging a resolved signal is refused.
    expect(await api.ackSignal(open[1]!.id)).toMatchObject({ ok: false, failure: { kind: 'refused', status: 409 } });

    const pending = (await api.fetchApprovals()).filter((a) => a.status === 'pending');
    expect(pending.length).toBeGreaterThan(0);
    expect(await api.decideApproval(pending[0]!.id, 'deny')).toMatchObject({ ok: true });
    expect(await api.decideApproval(pending[0]!.id, 'deny')).toMatchObject({ ok: false });

    const cancellable = (await api.fetchRecentActivity()).find((x) =>
      ['pending_approval', 'approved', 'running'].includes(x.status),
    );
    expect(cancellable).toBeDefined();
    expect(await api.cancelExecution(cancellable!.id)).toMatchObject({ ok: true });
    expect((await api.fetchExecution(cancellable!.id))?.status).toBe('cancelled');
    expect(await api.cancelExecution(cancellable!.id)).toMatchObject({ ok: false, failure: { kind: 'refused', status: 409 } });

    const check = await findAnyCheck();
    expect(check).toBeDefined();
    const updated = await api.updateCheck(check!.id, check!.version, { enabled: !check!.enabled });
    expect(updated).toMatchObject({ ok: true, value: { id: check!.id, enabled: !check!.enabled } });
    expect(updated.ok && updated.value.version).not.toBe(check!.version);
    expect(await api.updateCheck(check!.id, check!.version, { enabled: check!.enabled })).toMatchObject({
      ok: false,
      failure: { kind: 'refused', status: 412 },
    });
    const patches = (await recorded()).filter((r) => r.method === 'PATCH');
    expect(patches.map((r) => r.if_match)).toEqual([`"${check!.version}"`, `"${check!.version}"`]);

    const sessions = await api.fetchSessions();
    let answered = false;
    for (const session of sessions) {
      const question = (await api.fetchQuestions(session.id)).find((q) => q.status === 'open');
      if (!question) continue;
      expect((await api.answerQuestion(session.id, question.id, 'yes')).ok).toBe(true);
      expect((await api.answerQuestion(session.id, question.id, 'yes')).ok).toBe(false);
      answered = true;
      break;
    }
    expect(answered).toBe(true);

    const activity = await api.fetchSessionActivity(sessions[0]!.id);
    expect(activity).not.toBeNull();
    expect((await api.removeSession(sessions[0]!.id)).ok).toBe(true);
    expect((await api.fetchSessions()).map((s) => s.id)).not.toContain(sessions[0]!.id);
    expect((await api.removeSession(sessions[0]!.id)).ok).toBe(false);
  });

  async function findAnyCheck() {
    const types = Object.keys((await api.fetchSummary())?.entities_by_type ?? {});
    for (const type of ['host', 'service', ...types]) {
      for (const entity of await api.fetchEntities({ type })) {
        const [check] = await api.fetchChecks(entity.slug);
        if (check) return check;
      }
    }
    return undefined;
  }

  it('turns refusals into empty results and failures into request errors', async () => {
    saveConnection({ apiUrl: sim.url, token: 'wrong' });
    expect(await api.fetchSignals()).toEqual([]);
    expect(await api.fetchSummary()).toBeNull();
    expect(await api.fetchRecentKnowledge()).toEqual(api.emptyDigest());
    expect((await api.removeSession('x')).ok).toBe(false);

    saveConnection({ apiUrl: sim.url, token: sim.token });
    await sim.control('fault', { path: '/api/v1/signals', mode: 'non_json' });
    await expect(api.fetchSignals()).rejects.toMatchObject({ failure: 'not-json' });

    saveConnection({ apiUrl: `http://127.0.0.1:${await freePort()}`, token: sim.token });
    await expect(api.fetchApprovals()).rejects.toMatchObject({ failure: 'no-reply' });
  });

  it('streams a chat reply', async () => {
    await sim.control('chat', {
      events: [
        { type: 'text_delta', data: 'Hel' },
        { raw: 'data: {broken' },
        { type: 'text_delta', data: 'lo' },
      ],
    });
    const events: api.StreamEvent[] = [];
    const errors: unknown[] = [];
    await new Promise<void>((resolve) => {
      api.streamChat('hello', null, {
        onEvent: (e) => events.push(e),
        onFailure: (failure) => errors.push(failure),
        onDone: resolve,
      });
    });
    expect(errors).toEqual([]);
    expect(events.map((e) => e.type)).toEqual(['session', 'text_delta', 'text_delta', 'done']);
    expect(events.map((e) => (e.type === 'text_delta' ? e.data : '')).join('')).toBe('Hello');
    const sessionId = String(events[0]!.data);
    expect((await api.fetchSessions()).map((s) => s.id)).toContain(sessionId);
  });

  it('follows the live stream through a server restart', async () => {
    (globalThis as { EventSource?: unknown }).EventSource = eventSourceClass(200);
    const releaseSummary = acquireSummary();
    const releaseStream = acquireLiveStream();
    try {
      await until('the stream to open', () => get(connectionState) === 'open');
      await until('a summary', () => get(summary) !== null);

      await sim.control('requests/clear');
      await sim.control('emit', { type: 'signal.raised', data: { id: 'sig_live' } });
      await until('the event', () => get(liveEvents)[0]?.type === 'signal.raised');
      expect(get(liveEvents)[0]!.data).toEqual({ id: 'sig_live' });
      // A signal event refreshes the summary.
      await until('a summary refresh', async () =>
        (await recorded()).some((r) => r.path === '/api/v1/dashboard/summary'),
      );

      await sim.stop();
      await until('the stream to close', () => get(connectionState) === 'closed');
      await sim.start();
      await until('the stream to reopen', () => get(connectionState) === 'open');
      await sim.control('emit', { type: 'entity.touched', data: { slug: 'host:x', tool: 't' } });
      await until('an event after the restart', () => get(liveEvents)[0]?.type === 'entity.touched');
    } finally {
      releaseStream();
      releaseSummary();
    }
  });
});
