import AxeBuilder from '@axe-core/playwright';
import type { Locator, Page } from '@playwright/test';
import { test, expect } from './frame-fixture';
import { seedTime, writeFleet } from './support/fleet';
import { Sim } from './support/sim';

interface LoggedRequest {
  method: string;
  path: string;
  query: string;
  if_match: string;
  body: string;
}

const panel = (page: Page) => page.getByTestId('entity-panel');
const sectionHeaders = (scope: Locator) => scope.locator('[data-section] > h3 button');

async function sectionStates(scope: Locator): Promise<string[]> {
  const headers = sectionHeaders(scope);
  const texts = await headers.allInnerTexts();
  const expanded = await headers.evaluateAll((buttons) =>
    buttons.map((b) => b.getAttribute('aria-expanded')),
  );
  return texts.map((text, i) => `${text.trim()} ${expanded[i] === 'true' ? 'open' : 'closed'}`);
}

async function requestsOf(sim: Sim): Promise<LoggedRequest[]> {
  return (await sim.control('requests')).json();
}

async function entityId(sim: Sim, slug: string): Promise<string> {
  const reply = await fetch(`${sim.url}/api/v1/entities/${encodeURIComponent(slug)}`, {
    headers: { Authorization: `Bearer ${sim.token}` },
  });
  return ((await reply.json()) as { id: string }).id;
}

// The page's API requests still waiting for their answer (the live stream never ends, so it is left out).
function pendingApiRequests(page: Page): Set<unknown> {
  const pending = new Set<unknown>();
  const api = (url: string) => url.includes('/api/v1/') && !url.includes('/events/stream');
  page.on('request', (r) => api(r.url()) && pending.add(r));
  page.on('requestfinished', (r) => pending.delete(r));
  page.on('requestfailed', (r) => pending.delete(r));
  return pending;
}

test.describe('entity detail against the demo fleet', () => {
  test.beforeEach(async ({ page, signIn }) => {
    await signIn(page);
  });

  test('a host shows every section with its count in order, and its checks toggle by version', async ({
    page,
    sim,
  }) => {
    await page.goto(`${sim.url}/#/entity/host:web-01`);
    await expect(panel(page).getByRole('heading', { name: 'host:web-01' })).toBeVisible();
    expect(await sectionStates(panel(page))).toEqual([
      'Details (1) open',
      'Monitoring (2) open',
      'Attributes (8) open',
      'Relations (16) open',
      'Metrics (4) open',
      'Signals (1) open',
      'Tasks (1) open',
      'Knowledge (1) open',
      'Recent events (6) open',
      'Agent activity (4) open',
      'Audit trail (2) open',
    ]);
    const facts = page.getByTestId('entity-facts');
    await expect(facts).toContainText('healthy · checked');
    await expect(page.getByTestId('metric-chart')).toHaveCount(4);
    const axe = await new AxeBuilder({ page }).include('[data-testid="entity-panel"]').analyze();
    const serious = axe.violations.filter((v) => v.impact === 'serious' || v.impact === 'critical');
    expect(serious.map((v) => ({ id: v.id, targets: v.nodes.map((n) => n.target.join(' ')) }))).toEqual([]);
    await expect(panel(page).locator('[data-task="task:restart-nginx"]')).toContainText('0 actions');
    // Sections close and open again at the operator's word.
    await page.getByRole('button', { name: 'Attributes (8)' }).click();
    await expect(page.getByRole('button', { name: 'Attributes (8)' })).toHaveAttribute(
      'aria-expanded',
      'false',
    );
    await expect(page.getByTestId('attribute-rows')).toBeHidden();

    await sim.control('requests/clear');
    const ping = page.getByRole('button', { name: 'check:web-01-ping enabled' });
    await expect(ping).toHaveAttribute('title', 'Click to disable');
    await ping.click();
    await expect(page.getByText('check:web-01-ping disabled', { exact: true })).toBeVisible();
    await expect(page.getByRole('button', { name: 'check:web-01-ping disabled' })).toHaveAttribute(
      'title',
      'Click to enable',
    );
    const patch = (await requestsOf(sim)).find((r) => r.method === 'PATCH');
    expect(patch).toMatchObject({ if_match: '"1"' });
    expect(JSON.parse(patch!.body)).toEqual({ enabled: false });

    // Another client changed the disk check meanwhile: the panel's version is stale.
    await sim.control('check', { slug: 'check:web-01-disk' });
    await page.getByRole('button', { name: 'check:web-01-disk enabled' }).click();
    const refused = page.locator('[data-sonner-toast]', { hasText: 'Failed to update check' });
    await expect(refused).toBeVisible();
    // The refusal carries the current check: the panel takes it, so the next toggle goes through.
    await expect(refused).toContainText('Changed elsewhere — now enabled');
    await page.getByRole('button', { name: 'check:web-01-disk enabled' }).click();
    await expect(page.getByText('check:web-01-disk disabled', { exact: true })).toBeVisible();
  });

  test('Ack moves a signal in place, and a slow load left behind never replaces the entity shown since', async ({
    page,
    sim,
  }) => {
    await page.goto(`${sim.url}/#/entity/host:db-01`);
    const signal = panel(page).locator('[data-signal]', { hasText: 'packages_outdated' });
    await expect(signal).toContainText('raised');
    await sim.control('requests/clear');
    await signal.getByRole('button', { name: 'Acknowledge packages_outdated on host:db-01' }).click();
    await expect(page.getByText(/^Signal packages_outdated( on \S+)? acknowledged$/)).toBeVisible();
    await expect(signal).toContainText('acknowledged');
    await expect(signal.locator('button[data-control]')).toHaveText(['Mute 1h', 'Resolve']);
    // In place: the panel loaded nothing again (the frame's summary follows the signal event).
    const sent = (await requestsOf(sim)).filter((r) => r.path !== '/api/v1/dashboard/summary');
    expect(sent.map((r) => `${r.method} ${r.path}`)).toEqual(['POST /api/v1/signals/sig_0013/ack']);

    // The operator follows a relation whose load is slow, then comes back before it ends.
    const inFlight = pendingApiRequests(page);
    const postgres = await entityId(sim, 'service:postgres');
    await sim.control('fault', { path: '/api/v1/agent-activity', mode: 'delay', delay_ms: 1500, times: 1 });
    const slowList = (r: { url(): string }) =>
      r.url().includes(`/api/v1/agent-activity?entity_id=${postgres}`);
    const asked = page.waitForRequest(slowList);
    const answered = page.waitForResponse(slowList);
    await panel(page).getByRole('link', { name: 'service:postgres' }).click();
    await asked;
    await expect(page.getByTestId('entity-loading')).toBeVisible();
    await page.goBack();
    await expect(panel(page).getByRole('heading', { name: 'host:db-01' })).toBeVisible();
    // The slow reply was the last of its load; once it and every other request are in, the late
    // load has had its say.
    await (await answered).finished();
    await expect.poll(() => inFlight.size).toBe(0);
    await page.evaluate(() => new Promise((done) => requestAnimationFrame(() => setTimeout(done, 0))));
    await expect(panel(page).getByRole('heading', { name: 'host:db-01' })).toBeVisible();
    await expect(page.getByTestId('entity-loading')).toHaveCount(0);
    await expect(page.locator('header h1')).toHaveText('host:db-01', { ignoreCase: true });
  });

  test('a runbook leads with its content rendered from Markdown', async ({ page, sim }) => {
    await page.goto(`${sim.url}/#/entity/runbook:restart-nginx`);
    await expect(panel(page).getByRole('heading', { name: 'runbook:restart-nginx' })).toBeVisible();
    const states = await sectionStates(panel(page));
    expect(states.slice(0, 2)).toEqual(['Content (1) open', 'Details (1) open']);
    const content = panel(page).locator('[data-section="content"] .markdown');
    // Its headings sit below the section's own, so the page's outline stays in order.
    await expect(content.locator('h4, h5, h6').first()).toBeVisible();
    await expect(content.locator('h1, h2, h3')).toHaveCount(0);
    await expect(content.locator('script')).toHaveCount(0);
    for (const link of await content.locator('a[href]').all())
      await expect(link).toHaveAttribute('target', '_blank');
  });

  test('only a 404 is "not found"; a server that does not answer, or refuses, says so', async ({
    page,
    sim,
  }) => {
    await page.clock.install();
    await page.goto(`${sim.url}/#/entity/host:nowhere`);
    await expect(panel(page).getByText('Entity "host:nowhere" not found.', { exact: true })).toBeVisible();
    await expect(sectionHeaders(panel(page))).toHaveCount(0);

    await page.goto(`${sim.url}/#/entity/host:web-01`);
    await expect(panel(page).getByRole('heading', { name: 'host:web-01' })).toBeVisible();
    await sim.stop();
    // The stream's loss reloads what is shown, so the next entity is asked for by address.
    await page.evaluate(() => (window.location.hash = '#/entity/service:nginx'));
    const unreachable = page.getByTestId('entity-failed');
    await expect(unreachable).toContainText('Couldn\'t load "service:nginx": No reply from the server');
    await expect(page.getByText('not found')).toHaveCount(0);

    // Time held: the page's own retry and its reconnection would otherwise race the click.
    await page.clock.pauseAt(Date.now() + 100);
    await sim.start();
    await unreachable.getByRole('button', { name: 'Retry' }).click();
    await expect(panel(page).getByRole('heading', { name: 'service:nginx' })).toBeVisible();
    await page.clock.resume();

    // A section whose request is refused says why instead of its empty text.
    await sim.control('fault', {
      path: '/api/v1/audit',
      mode: 'status',
      status: 500,
      body: { error: 'audit log locked' },
    });
    await page.reload();
    const audit = panel(page).locator('[data-section="audit"]');
    await expect(audit.getByTestId('section-failure')).toContainText(
      "Couldn't load audit trail: Server error (500): audit log locked",
    );
    await expect(audit.getByText('No audit entries.')).toHaveCount(0);
  });
});

// A fleet of two: a host with a long metric series and an entity with nothing but its record.
const POINTS = 1000;
const bare = test.extend({
  sim: async ({}, use, testInfo) => {
    const hostId = '00000000-0000-4000-8000-00000000c0de';
    const folder = writeFleet(testInfo.outputPath('fleet'), {
      entity_types: [
        { name: 'host', domain: 'compute' },
        { name: 'user', domain: 'identity' },
      ],
      entities: [
        {
          id: hostId,
          slug: 'host:bench-01',
          type: 'host',
          name: 'Bench 01',
          state: 'active',
          health: 'stale',
          last_check_at: seedTime(150),
          version: 1,
          created_at: seedTime(60 * 24),
          updated_at: seedTime(60),
          attributes: {},
        },
        {
          id: '00000000-0000-4000-8000-00000000f00d',
          slug: 'user:guest',
          type: 'user',
          name: 'Guest',
          version: 1,
          created_at: seedTime(60 * 24),
          updated_at: seedTime(60),
          attributes: {},
        },
      ],
      metrics: [
        {
          metric: 'cpu_pct',
          rollup: '1m',
          entity_id: hostId,
          samples: Array.from({ length: POINTS }, (_, i) => ({
            ts: seedTime(POINTS - 1 - i),
            value: Math.round((40 + 30 * Math.sin(i / 40)) * 10) / 10,
          })),
        },
      ],
    });
    const sim = await new Sim({ extraArgs: ['--data', folder] }).start();
    await use(sim);
    await sim.stop();
  },
});

bare.describe('entity detail against a small fleet', () => {
  bare.beforeEach(async ({ page, signIn }) => {
    await signIn(page);
  });

  bare(
    'an entity with nothing but its record shows Details open and every other section closed',
    async ({ page, sim }) => {
      await page.goto(`${sim.url}/#/entity/user:guest`);
      await expect(panel(page).getByRole('heading', { name: 'user:guest' })).toBeVisible();
      expect(await sectionStates(panel(page))).toEqual([
        'Details (1) open',
        'Monitoring (0) closed',
        'Attributes (0) closed',
        'Relations (0) closed',
        'Metrics (0) closed',
        'Signals (0) closed',
        'Tasks (0) closed',
        'Knowledge (0) closed',
        'Recent events (0) closed',
        'Agent activity (0) closed',
        'Audit trail (0) closed',
      ]);
      await expect(page.getByTestId('entity-facts')).toContainText('not monitored');
      await page.getByRole('button', { name: 'Signals (0)' }).click();
      await expect(panel(page).getByText('None.', { exact: true })).toBeVisible();
    },
  );

  bare(
    'a chart of 1,000 points is drawn by the first frame after the load and follows the window',
    async ({ page, sim }) => {
      // Looks at the first frame after the sections appear: the chart must be there and drawn.
      await page.addInitScript(() => {
        const seen = new MutationObserver(() => {
          if (!document.querySelector('[data-section="metrics"]')) return;
          seen.disconnect();
          requestAnimationFrame(() => {
            const canvas = document.querySelector<HTMLCanvasElement>('[data-testid="metric-chart"] canvas');
            const pixels = canvas?.getContext('2d')?.getImageData(0, 0, canvas.width, canvas.height).data;
            let inked = 0;
            for (let i = 3; pixels && i < pixels.length; i += 4) if (pixels[i]! > 0) inked += 1;
            (window as unknown as { firstFrame: unknown }).firstFrame = { canvas: !!canvas, inked };
          });
        });
        seen.observe(document, { childList: true, subtree: true });
      });
      await page.goto(`${sim.url}/#/entity/host:bench-01`);
      const chart = page.getByTestId('metric-chart');
      await expect(chart).toHaveAttribute('aria-label', /^cpu_pct: 1000 samples, latest /);
      const firstFrame = await page.waitForFunction(
        () => (window as unknown as { firstFrame?: unknown }).firstFrame,
      );
      const drawn = (await firstFrame.jsonValue()) as { canvas: boolean; inked: number };
      expect(drawn.canvas).toBe(true);
      expect(drawn.inked).toBeGreaterThan(0);
      await expect(page.getByTestId('entity-facts')).toContainText('stale · checked 2h ago');

      const widths = () =>
        chart.evaluate((block) => ({
          block: Math.floor(block.clientWidth),
          canvas: Math.round(block.querySelector('canvas')!.getBoundingClientRect().width),
        }));
      const wide = await widths();
      expect(wide.canvas).toBe(wide.block);
      await page.setViewportSize({ width: 800, height: 900 });
      await expect
        .poll(async () => {
          const now = await widths();
          return now.block < wide.block && now.canvas === now.block;
        })
        .toBe(true);
    },
  );
});
