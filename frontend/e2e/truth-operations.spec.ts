import type { BrowserContext, Locator, Page } from '@playwright/test';
import { test, expect } from './frame-fixture';
import type { Sim } from './support/sim';
import { expectNoCalm, failureCases, type FailureCase } from './support/truth';

// The operations views against the day's failures: for every case each view shows the state it is
// in (never its empty text for an answer it did not get), names what failed, and shows current data
// again by itself within 5 s once the failure ends.

interface ViewRow {
  name: string;
  hash: string;
  // The requests the view's data comes from; the failure is put on these.
  paths: readonly string[];
  storage?: Record<string, string>;
  // What the view shows when all is well.
  ready: (page: Page) => Locator;
  // Texts that would tell an empty, calm fleet.
  calm: readonly string[];
  // Marks that would tell a calm the view cannot know.
  calmMarks?: (page: Page) => Locator;
}

const panel = (page: Page) => page.getByRole('tabpanel');

const views: readonly ViewRow[] = [
  {
    name: 'overview',
    hash: '#/overview',
    paths: ['/api/v1/dashboard/summary', '/agent/sessions'],
    ready: (page) => page.getByTestId('task').first(),
    calm: ['No tasks yet. Start one above and Velis will plan it, execute it, and report the outcome.'],
    calmMarks: (page) =>
      page
        .getByTestId('counter-signals')
        .locator('[data-icon="circle-check"]')
        .or(page.getByText(/^Entities 0$/)),
  },
  {
    name: 'signals',
    hash: '#/signals',
    paths: ['/api/v1/signals'],
    ready: (page) => panel(page).getByTestId('signal').first(),
    calm: ['No signals.'],
  },
  {
    name: 'operations ledger',
    hash: '#/ops',
    paths: ['/api/v1/approvals', '/api/v1/activity/recent'],
    ready: (page) => panel(page).getByTestId('pending-approval').first(),
    calm: ['No pending approvals.', 'No activity yet.'],
  },
  {
    name: 'entity page',
    hash: '#/entity/host:web-01',
    paths: ['/api/v1/entities/*'],
    ready: (page) => page.getByTestId('entity-panel').getByRole('heading', { name: 'host:web-01' }),
    calm: ['Entity "host:web-01" not found.'],
  },
  {
    name: 'explorer table',
    hash: '#/kb',
    paths: ['/api/v1/entities'],
    storage: { 'halvo-kb-view': 'table' },
    ready: (page) => page.getByTestId('entity-row').first(),
    calm: ['No entities in this layer match the filter.'],
  },
  {
    name: 'explorer graph',
    hash: '#/kb',
    paths: ['/api/v1/graph'],
    storage: { 'halvo-kb-view': 'graph' },
    ready: (page) => page.getByTestId('graph-status').getByText(/^[1-9]\d* nodes/),
    calm: [],
    calmMarks: (page) => page.getByText(/^0 entities and 0 relations drawn/),
  },
];

// Beside the shared cases: the stream cut under a shown view, which resyncs it.
const streamDropped: FailureCase = {
  name: 'the stream dropped',
  shows: 'stale',
  begin: (sim) => sim.control('streams/drop').then(() => undefined),
  end: async () => {},
};

const cases: readonly FailureCase[] = [...failureCases, streamDropped];

async function openView(
  context: BrowserContext,
  sim: Sim,
  view: ViewRow,
  fakeClock: boolean,
  asked: (url: string, path: string) => boolean,
): Promise<Page> {
  const page = await context.newPage();
  await page.addInitScript(
    ({ token, storage }) => {
      localStorage.setItem('halvo_token', token);
      localStorage.setItem('halvo_api_url', '');
      for (const [key, value] of Object.entries(storage)) localStorage.setItem(key, value);
    },
    { token: sim.token, storage: view.storage ?? {} },
  );
  if (fakeClock) await page.clock.install();
  // With the clock held, the view's requests must be on their way before time is moved past
  // their deadline.
  const sent = fakeClock
    ? Promise.all(view.paths.map((path) => page.waitForRequest((request) => asked(request.url(), path))))
    : null;
  await page.goto(`${sim.url}/${view.hash}`);
  await sent;
  return page;
}

async function expectCalmless(page: Page, view: ViewRow): Promise<void> {
  await expectNoCalm(page, view.calm);
  if (view.calmMarks) await expect(view.calmMarks(page)).toHaveCount(0);
}

for (const view of views) {
  test(`${view.name}: every failure shows its state and reason, and the view recovers by itself`, async ({
    context,
    sim,
  }) => {
    test.setTimeout(150_000);
    for (const failure of cases) {
      await test.step(failure.name, async () => {
        // A failure that comes while the view is shown finds data on screen; the others meet its
        // first load.
        const whileShown = failure.shows === 'stale';
        const hangs = failure.shows === 'no-reply';
        if (!whileShown) await failure.begin(sim, view.paths);
        const asked = (url: string, path: string) => {
          const at = new URL(url).pathname;
          return path.endsWith('*') ? at.startsWith(path.slice(0, -1)) : at === path;
        };
        const page = await openView(context, sim, view, hangs, asked);
        if (whileShown) {
          await expect(view.ready(page)).toBeVisible();
          await failure.begin(sim, view.paths);
        }

        if (failure.shows === 'loading') {
          // While the answer is on its way (5 s) nothing says the fleet is empty.
          await expect(
            page
              .locator('[data-testid="load-pending"], [data-testid="entity-loading"], [aria-busy="true"]')
              .first(),
          ).toBeAttached();
          await expectCalmless(page, view);
        } else if (hangs) {
          await page.clock.fastForward(16_000);
          await expect(page.getByText(failure.says!).first()).toBeVisible();
          await expectCalmless(page, view);
        } else {
          if (failure.says) await expect(page.getByText(failure.says).first()).toBeVisible();
          await expectCalmless(page, view);
          if (whileShown) await expect(view.ready(page)).toBeVisible();
        }

        await failure.end(sim);
        if (failure.shows === 'expired') {
          // The connect screen keeps the server; a new sign-in brings the view back.
          await page.getByLabel('Bearer token').fill(sim.token);
          await page.getByRole('button', { name: 'Connect', exact: true }).click();
        }
        if (hangs) await page.clock.fastForward(5_000);
        await expect(view.ready(page)).toBeVisible({ timeout: failure.shows === 'loading' ? 10_000 : 5_000 });
        await expectCalmless(page, view);
        await page.close();
        await sim.control('faults/clear');
      });
    }
  });
}

test('a full page of signals says how much the view holds of how many', async ({ page, sim, signIn }) => {
  await signIn(page);
  await sim.control('storm', { rate: 200, seconds: 1, signals: 200 });
  // The storm raises them over a second; the page is full once the server holds them all.
  await expect
    .poll(async () => {
      const reply = await fetch(`${sim.url}/api/v1/signals?limit=200`, {
        headers: { Authorization: `Bearer ${sim.token}` },
      });
      return ((await reply.json()) as { items: unknown[] }).items.length;
    })
    .toBe(200);
  await page.goto(`${sim.url}/#/signals`);
  await expect(page.getByTestId('signals-cut')).toContainText(
    /Showing the newest 200 of [\d,]+|200 shown; the server may hold more/,
  );
  await expect(page.getByTestId('open-count')).toHaveText(/\+$/);
});
