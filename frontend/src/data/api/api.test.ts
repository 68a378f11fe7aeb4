import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { saveConnection } from '../connection';
import type { Entity, GraphView } from '../records';
import * as api from './index';
import { resetPageState } from '../state';

vi.mock('../signon', () => ({ hasTokens: () => false, getAccessToken: () => null }));

interface Recorded {
  method: string;
  url: string;
  body: unknown;
  headers: Record<string, string>;
}

type Reply = { status?: number; body?: string } | Error;

// A fetch that records every request and answers from a script keyed by path.
function fakeFetch(reply: (url: string) => Reply) {
  const requests: Recorded[] = [];
  const responses: Response[] = [];
  const fetchMock = vi.fn(async (url: string, init: RequestInit = {}) => {
    requests.push({
      method: init.method ?? 'GET',
      url,
      body: init.body === undefined ? undefined : JSON.parse(String(init.body)),
      headers: Object.fromEntries(new Headers(init.headers)),
    });
    const r = reply(url);
    if (r instanceof Error) throw r;
    const response = new Response(r.body ?? '{}', { status: r.status ?? 200 });
    responses.push(response);
    return response;
  });
  vi.stubGlobal('fetch', fetchMock);
  return { requests, responses };
}

const base = 'http://halvo:8080';
const listReply = (key: string) => JSON.stringify({ [key]: [{ id: 'a' }] });
const recordReply = JSON.stringify({ id: 'r' });
const emptyDigest = { stats: { total: 0, by_kind: {}, agent_authored: 0, last_7d: 0 }, items: [] };

interface OperationCase {
  name: string;
  call: () => Promise<unknown>;
  method?: string;
  path: string;
  body?: unknown;
  headers?: Record<string, string>;
  reply: string;
  result: unknown;
  failure: unknown;
}

const list = (name: string, call: () => Promise<unknown>, path: string, key = 'items'): OperationCase => ({
  name,
  call,
  path,
  reply: listReply(key),
  result: [{ id: 'a' }],
  failure: [],
});

const record = (
  name: string,
  call: () => Promise<unknown>,
  path: string,
  extra: Partial<OperationCase> = {},
) => ({
  name,
  call,
  path,
  reply: recordReply,
  result: { id: 'r' },
  failure: null,
  ...extra,
});

const refused412 = (body?: unknown) => ({
  ok: false,
  failure: { kind: 'refused', status: 412, reason: '', body },
});

// A change gives its outcome: here the 412 of the table, whose reply gives no reason.
const change = (
  name: string,
  call: () => Promise<unknown>,
  path: string,
  extra: Partial<OperationCase> = {},
): OperationCase => ({
  ...record(name, call, path, extra),
  result: { ok: true, value: { id: 'r' } },
  failure: refused412({ id: 'r' }),
  ...extra,
});

const operations: OperationCase[] = [
  list('fetchSessions', () => api.fetchSessions(), '/agent/sessions', 'sessions'),
  list('fetchSessionMessages', () => api.fetchSessionMessages('s1'), '/agent/sessions/s1', 'messages'),
  {
    name: 'removeSession',
    call: () => api.removeSession('s1'),
    method: 'DELETE',
    path: '/agent/sessions/s1',
    reply: 'not json at all',
    result: { ok: true, value: null },
    failure: refused412(),
  },
  list('fetchPlan', () => api.fetchPlan('s1'), '/agent/sessions/s1/plan', 'steps'),
  list('fetchQuestions', () => api.fetchQuestions('s1'), '/agent/sessions/s1/questions', 'questions'),
  {
    name: 'answerQuestion',
    call: () => api.answerQuestion('s1', 'q1', 'yes'),
    method: 'POST',
    path: '/agent/sessions/s1/questions/q1/answer',
    body: { answer: 'yes' },
    reply: '',
    result: { ok: true, value: null },
    failure: refused412(),
  },
  record('fetchSummary', () => api.fetchSummary(), '/api/v1/dashboard/summary'),
  list(
    'fetchEntities by type',
    () => api.fetchEntities({ type: 'lxc container' }),
    '/api/v1/entities?type=lxc+container&limit=200',
  ),
  list(
    'fetchEntities by domain',
    () => api.fetchEntities({ domain: 'compute' }),
    '/api/v1/entities?domain=compute&limit=200',
  ),
  record(
    'fetchEntity encodes the slug',
    () => api.fetchEntity('doc:a/b c'),
    '/api/v1/entities/doc%3Aa%2Fb%20c',
  ),
  list(
    'fetchBlastRadius',
    () => api.fetchBlastRadius('host:a/b'),
    '/api/v1/entities/host%3Aa%2Fb/blast-radius',
  ),
  list('fetchOntology', () => api.fetchOntology(), '/api/v1/ontology', 'entity_types'),
  record(
    'fetchGraph with everything',
    () => api.fetchGraph({ root: 'host:pve', depth: 3, includeStatus: true }),
    '/api/v1/graph?root=host%3Apve&depth=3&include=status',
  ),
  record(
    'fetchGraph without root, depth 2',
    () => api.fetchGraph({ root: '', depth: 2 }),
    '/api/v1/graph?depth=2',
  ),
  record('fetchGraph with depth 0', () => api.fetchGraph({ depth: 0 }), '/api/v1/graph'),
  list('fetchMetrics', () => api.fetchMetrics('e1'), '/api/v1/metrics?entity_id=e1&rollup=auto'),
  list('fetchEntityEvents', () => api.fetchEntityEvents('e1'), '/api/v1/events?entity_id=e1&limit=50'),
  list('fetchChecks', () => api.fetchChecks('host:a'), '/api/v1/checks?target=host%3Aa&limit=50'),
  change('updateCheck', () => api.updateCheck('c1', 7, { enabled: false }), '/api/v1/checks/c1', {
    method: 'PATCH',
    headers: { 'if-match': '"7"' },
    body: { enabled: false },
  }),
  list('fetchSignals', () => api.fetchSignals(), '/api/v1/signals?limit=200'),
  list('fetchEntitySignals', () => api.fetchEntitySignals('e1'), '/api/v1/signals?entity_id=e1&limit=50'),
  change('ackSignal has no body', () => api.ackSignal('g1'), '/api/v1/signals/g1/ack', { method: 'POST' }),
  change('resolveSignal sends {}', () => api.resolveSignal('g1'), '/api/v1/signals/g1/resolve', {
    method: 'POST',
    body: {},
  }),
  change(
    'muteSignal sends only the deadline',
    () => api.muteSignal('g1', new Date(Date.UTC(2026, 0, 2, 3, 4, 5, 6))),
    '/api/v1/signals/g1/mute',
    {
      method: 'POST',
      body: { mute_until: '2026-01-02T03:04:05.006Z' },
    },
  ),
  list('fetchApprovals', () => api.fetchApprovals(), '/api/v1/approvals?limit=200'),
  change('decideApproval', () => api.decideApproval('a1', 'deny'), '/api/v1/approvals/a1/decision', {
    method: 'POST',
    body: { decision: 'deny' },
  }),
  record('fetchExecution', () => api.fetchExecution('x1'), '/api/v1/executions/x1'),
  list(
    'fetchTargetExecutions',
    () => api.fetchTargetExecutions('e1'),
    '/api/v1/executions?target=e1&limit=50',
  ),
  change('cancelExecution', () => api.cancelExecution('x1'), '/api/v1/executions/x1/cancel', {
    method: 'POST',
  }),
  list('fetchRecentActivity', () => api.fetchRecentActivity(), '/api/v1/activity/recent?limit=50'),
  record('fetchSessionActivity', () => api.fetchSessionActivity('s1'), '/api/v1/activity/session/s1'),
  list(
    'fetchAgentActivity',
    () => api.fetchAgentActivity('e1'),
    '/api/v1/agent-activity?entity_id=e1&limit=50',
  ),
  list('fetchAudit', () => api.fetchAudit('e1'), '/api/v1/audit?entity_id=e1&limit=50'),
  {
    ...record(
      'fetchRecentKnowledge with a source',
      () => api.fetchRecentKnowledge('velis-agent'),
      '/api/v1/knowledge/recent?source=velis-agent',
    ),
    failure: emptyDigest,
  },
  {
    ...record('fetchRecentKnowledge', () => api.fetchRecentKnowledge(), '/api/v1/knowledge/recent'),
    failure: emptyDigest,
  },
  list(
    'searchKnowledge',
    () => api.searchKnowledge('disk full'),
    '/api/v1/knowledge/search?q=disk+full&limit=50',
  ),
  list('fetchEntityKnowledge', () => api.fetchEntityKnowledge('e1'), '/api/v1/knowledge/e1'),
  record(
    'fetchKnowledgeContent encodes the id',
    () => api.fetchKnowledgeContent('doc:a/b'),
    '/api/v1/knowledge/content/doc%3Aa%2Fb',
  ),
  list('fetchLearningTimeline', () => api.fetchLearningTimeline(), '/api/v1/learning/timeline'),
  list('fetchLearningTrend', () => api.fetchLearningTrend(), '/api/v1/learning/trend'),
  list('fetchPatterns', () => api.fetchPatterns(), '/api/v1/patterns'),
  list('fetchSkills', () => api.fetchSkills(), '/api/v1/skills'),
];

beforeEach(() => {
  localStorage.clear();
  resetPageState();
  saveConnection({ apiUrl: base, token: 'tok' });
});

afterEach(() => vi.unstubAllGlobals());

describe('request operations', () => {
  it.each(operations)('$name', async (op) => {
    const ok = fakeFetch(() => ({ body: op.reply }));
    await expect(op.call()).resolves.toEqual(op.result);
    expect(ok.requests).toHaveLength(1);
    const [request] = ok.requests;
    expect(request).toMatchObject({ method: op.method ?? 'GET', url: base + op.path, body: op.body });
    expect(request!.headers).toMatchObject({
      authorization: 'Bearer tok',
      'content-type': 'application/json',
      ...op.headers,
    });

    fakeFetch(() => ({ status: 412, body: op.reply }));
    await expect(op.call()).resolves.toEqual(op.failure);
  });

  it.each([
    ['the reason the server gave', 409, '{"error":"signal is resolved"}', 'signal is resolved'],
    ['no reason for a body that is not JSON', 502, '<html>bad gateway</html>', ''],
    ['no reason for an error that is not text', 400, '{"error":{"code":1}}', ''],
  ])('a refused change keeps its status and %s', async (_name, status, body, reason) => {
    fakeFetch(() => ({ status, body }));
    await expect(api.ackSignal('g1')).resolves.toMatchObject({
      ok: false,
      failure: { kind: 'refused', status, reason },
    });
  });

  it.each([
    ['a list reply of {}', () => api.fetchSignals(), '{}', []],
    ['a list whose key holds no array', () => api.fetchSessions(), '{"sessions":null}', []],
    ['a record reply that holds no object', () => api.fetchEntity('x:y'), 'null', null],
  ])('%s yields the empty result', async (_name, call, body, expected) => {
    fakeFetch(() => ({ body }));
    await expect(call()).resolves.toEqual(expected);
  });

  it.each([
    ['no reply', new TypeError('Failed to fetch'), 'no-reply'],
    ['a success reply that is not JSON', { body: '<html>' }, 'not-json'],
  ] as const)('%s rejects with a request error', async (_name, reply, failure) => {
    fakeFetch(() => reply);
    const error = await api.fetchApprovals().catch((e: unknown) => e);
    expect(api.isRequestError(error)).toBe(true);
    expect(error).toMatchObject({ failure, path: '/api/v1/approvals?limit=200' });
  });

  it('puts every identifier into exactly one path segment', async () => {
    const { requests } = fakeFetch(() => ({ body: '{}' }));
    await api.decideApproval('../../auth/oidc-token', 'approve');
    expect(requests[0]!.url).toBe(`${base}/api/v1/approvals/..%2F..%2Fauth%2Foidc-token/decision`);
  });
});

describe('tasksForEntity', () => {
  const entity = { id: 'e-1', slug: 'host:pve', type: 'host', name: 'pve' } as Entity;
  const node = (id: string, slug: string, type: string) => ({ id, slug, type, name: slug });
  const involves = (source: string, target: string) => ({ source, target, type: 'involves' });
  // The entity's neighbourhood two steps out: tasks linked to it directly and through its
  // executions (named by slug or by id), and one through an execution of another entity.
  const neighbourhood = (extra: Partial<GraphView> = {}): GraphView => ({
    nodes: [
      entity,
      node('id-task:direct', 'task:direct', 'task'),
      node('id-task:via-execution', 'task:via-execution', 'task'),
      node('id-task:unrelated', 'task:unrelated', 'task'),
      node('x1', 'exec:1', 'execution'),
      node('x2', 'exec:2', 'execution'),
      node('x9', 'exec:9', 'execution'),
    ],
    edges: [
      involves('task:direct', 'host:pve'),
      involves('task:direct', 'exec:1'),
      involves('task:direct', 'x2'),
      involves('task:via-execution', 'exec:1'),
      { source: 'task:via-execution', target: 'host:pve', type: 'mentions' },
      involves('task:unrelated', 'exec:9'),
    ],
    ...extra,
  });

  function serve(
    graphFor: (root: string) => GraphView | number | Error,
    listed = ['task:via-execution', 'task:direct'],
  ) {
    return fakeFetch((url) => {
      const { pathname, searchParams } = new URL(url);
      if (pathname === '/api/v1/executions')
        return { body: JSON.stringify({ items: [{ id: 'x1' }, { id: 'x2' }] }) };
      if (pathname === '/api/v1/entities')
        return { body: JSON.stringify({ items: listed.map((slug) => node(`id-${slug}`, slug, 'task')) }) };
      const graph = graphFor(searchParams.get('root') ?? '');
      if (graph instanceof Error) return graph;
      if (typeof graph === 'number') return { status: graph };
      return { body: JSON.stringify(graph) };
    });
  }

  it('asks for the neighbourhood once and keeps linked tasks in task-list order with their counts', async () => {
    const { requests } = serve(() => neighbourhood());
    const found = await api.tasksForEntity(entity);
    expect(found.map((t) => [t.task.slug, t.executionCount])).toEqual([
      ['task:via-execution', 1],
      ['task:direct', 2],
    ]);
    expect(requests.map((r) => r.url.slice(base.length)).sort()).toEqual([
      '/api/v1/entities?type=task&limit=200',
      '/api/v1/executions?target=e-1&limit=50',
      '/api/v1/graph?root=host%3Apve&depth=2',
    ]);
  });

  it('follows tasks the full task list misses, and asks around each execution when the graph was cut', async () => {
    const cut = neighbourhood({
      truncated: true,
      nodes: [entity, node('id-task:direct', 'task:direct', 'task')],
      edges: [involves('task:direct', 'host:pve')],
    });
    const { requests } = serve(
      (root) =>
        root === 'host:pve'
          ? cut
          : root === 'x1'
            ? {
                nodes: [node('x1', 'exec:1', 'execution'), node('id-task:late', 'task:late', 'task')],
                edges: [involves('task:late', 'exec:1')],
              }
            : 404,
      ['task:direct'],
    );
    const found = await api.tasksForEntity(entity);
    expect(found.map((t) => [t.task.slug, t.executionCount])).toEqual([
      ['task:direct', 0],
      ['task:late', 1],
    ]);
    expect(requests.filter((r) => r.url.includes('/graph'))).toHaveLength(3);
  });

  it('fails as a whole when the graph gets no reply, and gives no tasks when it is refused', async () => {
    serve(() => new TypeError('connection reset'));
    await expect(api.tasksForEntity(entity)).rejects.toMatchObject({ failure: 'no-reply' });
    serve(() => 500);
    expect(await api.tasksForEntity(entity)).toEqual([]);
    expect(await api.entityTasks(entity)).toMatchObject({
      ok: false,
      failure: { kind: 'refused', status: 500 },
    });
  });
});

describe('streamChat', () => {
  function streamed(chunks: string[], status = 200) {
    const encoder = new TextEncoder();
    const body = new ReadableStream<Uint8Array>({
      start(controller) {
        for (const chunk of chunks) controller.enqueue(encoder.encode(chunk));
        controller.close();
      },
    });
    return new Response(body, { status });
  }

  function run(response: Response | Error, sessionId?: string) {
    const calls: unknown[] = [];
    const fetchMock = vi.fn(async () => {
      if (response instanceof Error) throw response;
      return response;
    });
    vi.stubGlobal('fetch', fetchMock);
    return new Promise<{ calls: unknown[]; init: RequestInit }>((resolve) => {
      api.streamChat('hello', sessionId, {
        onEvent: (event) => calls.push(['event', event]),
        onFailure: (failure) => calls.push(['failure', failure]),
        onDone: () =>
          resolve({
            calls: [...calls, 'done'],
            init: (fetchMock.mock.calls[0] as unknown as [string, RequestInit])[1],
          }),
      });
    });
  }

  it('reads whole data lines across chunk borders and drops the rest', async () => {
    const { calls, init } = await run(
      streamed([
        'event: x\ndata: {"type":"session","data":"s',
        '9"}\n\ndata: not json\n: comment\ndata: {"type":"text_delta","data":"hé"}\n',
        'data: {"type":"done"}',
      ]),
    );
    expect(calls).toEqual([
      ['event', { type: 'session', data: 's9' }],
      ['event', { type: 'text_delta', data: 'hé' }],
      'done',
    ]);
    expect(init.method).toBe('POST');
    expect(JSON.parse(String(init.body))).toEqual({ message: 'hello' });
  });

  it.each([
    [
      'a refused request, with its reason',
      new Response('{"error":"agent busy"}', { status: 503 }),
      { kind: 'refused', status: 503, reason: 'agent busy' },
    ],
    [
      'a refusal without a reason',
      new Response('x', { status: 404 }),
      { kind: 'refused', status: 404, reason: '' },
    ],
    [
      'a transport failure',
      new TypeError('Failed to fetch'),
      { kind: 'no-reply', reason: 'Failed to fetch', midway: false },
    ],
    ['a reply without a body', new Response(null, { status: 200 }), { kind: 'unreadable' }],
  ])('reports %s, then completes', async (_name, response, failure) => {
    const { calls, init } = await run(response, 's1');
    expect(calls).toMatchObject([['failure', failure], 'done']);
    expect(JSON.parse(String(init.body))).toEqual({ message: 'hello', session_id: 's1' });
  });

  it('gives the page a turn during a long reply, and hands on no line after an abort', async () => {
    let clock = 0;
    vi.spyOn(performance, 'now').mockImplementation(() => (clock += 5));
    const lines = Array.from({ length: 10 }, (_, i) => `data: {"type":"text_delta","data":"${i}"}\n`);
    vi.stubGlobal(
      'fetch',
      vi.fn(async () => streamed([lines.join('')])),
    );
    const seen: unknown[] = [];
    await new Promise<void>((resolve) => {
      const handle = api.streamChat('hi', null, {
        onEvent: (event) => {
          seen.push(event.data);
          // Asked for while the reader works through one chunk; it lands at the next turn.
          if (event.data === '1') handle.abort();
        },
        onFailure: (failure) => seen.push(failure),
        onDone: resolve,
      });
    });
    // A stream stopped through its handle reports nothing.
    expect(seen).toEqual(['0', '1']);
    vi.restoreAllMocks();
  });

  it('reports a reply cut off midway as no reply, after what came', async () => {
    const encoder = new TextEncoder();
    const body = new ReadableStream<Uint8Array>({
      start(controller) {
        controller.enqueue(encoder.encode('data: {"type":"text_delta","data":"par"}\n'));
        setTimeout(() => controller.error(new TypeError('network error')), 0);
      },
    });
    const { calls } = await run(new Response(body, { status: 200 }));
    expect(calls).toMatchObject([
      ['event', { type: 'text_delta', data: 'par' }],
      ['failure', { kind: 'no-reply', midway: true }],
      'done',
    ]);
  });

  it('stops on abort before the reply, without a report', async () => {
    let calls: unknown[] = [];
    vi.stubGlobal(
      'fetch',
      vi.fn(
        (_url: string, init: RequestInit) =>
          new Promise((_resolve, reject) => {
            init.signal!.addEventListener('abort', () =>
              reject(new DOMException('The operation was aborted.', 'AbortError')),
            );
          }),
      ),
    );
    await new Promise<void>((resolve) => {
      const handle = api.streamChat('hi', null, {
        onEvent: () => {},
        onFailure: (failure) => (calls = [...calls, failure]),
        onDone: resolve,
      });
      handle.abort();
    });
    expect(calls).toEqual([]);
  });
});

describe('outcomes beside the fixed results', () => {
  const page = (n: number) =>
    JSON.stringify({ items: Array.from({ length: n }, (_, i) => ({ id: `s${i}` })) });

  it.each([
    ['a full page is cut', { body: page(200) }, { ok: true, cut: { shown: 200, limit: 200 } }],
    ['a shorter page is whole', { body: page(3) }, { ok: true }],
    [
      'a refusal keeps its status and reason',
      { status: 500, body: '{"error":"database is locked"}' },
      { ok: false, failure: { kind: 'refused', status: 500, reason: 'database is locked' } },
    ],
    [
      'no reply',
      new TypeError('Failed to fetch'),
      { ok: false, failure: { kind: 'no-reply', timedOut: false } },
    ],
    ['a success that is not JSON', { body: '<html>' }, { ok: false, failure: { kind: 'unreadable' } }],
  ] as const)('%s', async (_name, reply, expected) => {
    fakeFetch(() => reply);
    const outcome = await api.fetchSignals.outcome();
    expect(outcome).toMatchObject(expected);
    if (outcome.ok && !('cut' in expected)) expect(outcome.cut).toBeUndefined();
  });

  it('ends a request that has not answered in 15 s as no reply', async () => {
    vi.useFakeTimers();
    try {
      vi.stubGlobal(
        'fetch',
        vi.fn(
          (_url: string, init: RequestInit) =>
            new Promise((_resolve, reject) =>
              init.signal?.addEventListener('abort', () => reject(new DOMException('aborted', 'AbortError'))),
            ),
        ),
      );
      const pending = api.fetchSummary.outcome();
      await vi.advanceTimersByTimeAsync(api.REQUEST_DEADLINE_MS);
      await expect(pending).resolves.toEqual({
        ok: false,
        failure: { kind: 'no-reply', timedOut: true, reason: 'no reply within 15 s' },
      });
    } finally {
      vi.useRealTimers();
    }
  });

  it.each([
    [{ kind: 'refused', status: 403, reason: 'viewer role' }, 'Not allowed (403): viewer role'],
    [
      { kind: 'refused', status: 500, reason: 'database is locked' },
      'Server error (500): database is locked',
    ],
    [{ kind: 'refused', status: 409, reason: '' }, 'Refused by the server (409)'],
    [{ kind: 'no-reply', timedOut: true, reason: '' }, 'No reply from the server within 15 s'],
    [{ kind: 'unreadable', reason: '' }, "The server's reply could not be read"],
  ] as const)('describes %j as %j', (failure, text) => {
    expect(api.describeFailure(failure)).toBe(text);
  });
});
