import type { Page } from '@playwright/test';
import { test, expect } from './frame-fixture';
import { expectLink, failureCases, type FailureCase } from './support/truth';
import type { Sim } from './support/sim';

// The frame's row of the cases × views table: what the header and the navigation say of the fleet
// while a failure lasts, and that they show current counts again by themselves once it ends.

const FRAME_PATHS = ['/api/v1/dashboard/summary'];
const summary = (page: Page) => page.getByTestId('frame-summary');
const header = (page: Page) => page.locator('header');
const navBadge = (page: Page, id: string) => page.getByTestId(`nav-badge-${id}`);

// Counts no fleet has, so current data is told from anything shown before.
const CURRENT = { approvals_pending: 4, signals_by_severity: { critical: 1, warning: 6 } };

async function expectCurrent(page: Page): Promise<void> {
  await expect(header(page).getByRole('link', { name: '4 approvals' })).toBeVisible();
  await expect(header(page).getByRole('link', { name: '7 signals' })).toBeVisible();
  await expect(navBadge(page, 'ops')).toHaveText('4');
  await expect(navBadge(page, 'signals')).toHaveText('7');
  await expect(page.getByTestId('summary-note')).toHaveCount(0);
  await expectLink(page, /^\s*Live$/);
}

// Nothing reads like a calm fleet: no health counts (no green dot), and the badges stay, unknown.
async function expectUnknown(page: Page, failure: FailureCase): Promise<void> {
  await expect(summary(page)).toHaveAttribute('data-summary', 'unread');
  await expect(summary(page).getByRole('list', { name: 'Fleet health' })).toHaveCount(0);
  await expect(page.getByTestId('summary-unread')).toContainText('—');
  await expect(page.getByTestId('approval-badge')).toHaveText('— approvals');
  await expect(page.getByTestId('signal-badge')).toHaveText('— signals');
  await expect(navBadge(page, 'ops')).toContainText('—');
  await expect(navBadge(page, 'signals')).toContainText('—');
  await expect(page.getByTestId('summary-note')).toContainText(failure.says!);
}

test.describe('the frame while the server fails', () => {
  test.beforeEach(async ({ page, signIn }) => {
    await signIn(page);
  });

  for (const failure of failureCases) {
    test(`${failure.name}`, async ({ page, sim }) => {
      await page.clock.install();
      switch (failure.shows) {
        case 'refused':
        case 'no-reply': {
          // The first read fails: the counts are unknown, not zero.
          await failure.begin(sim, FRAME_PATHS);
          await page.goto(`${sim.url}/#/signals`);
          if (failure.shows === 'no-reply') {
            await expect(page.getByTestId('summary-waiting')).toBeVisible();
            await page.clock.fastForward(15_000);
          }
          await expectUnknown(page, failure);
          await sim.control('summary', CURRENT);
          await failure.end(sim);
          break;
        }
        case 'loading': {
          await failure.begin(sim, FRAME_PATHS);
          await sim.control('summary', CURRENT);
          await page.goto(`${sim.url}/#/signals`);
          // While the first read is on its way there is a placeholder and no count at all.
          await expect(page.getByTestId('summary-waiting')).toBeVisible();
          await expect(page.getByTestId('approval-badge')).toHaveCount(0);
          await expect(navBadge(page, 'ops')).toHaveCount(0);
          break;
        }
        case 'stale': {
          await sim.control('summary', { approvals_pending: 9 });
          await page.goto(`${sim.url}/#/signals`);
          await expect(header(page).getByRole('link', { name: '9 approvals' })).toBeVisible();
          await failure.begin(sim, FRAME_PATHS);
          // Said in words, and what is kept is marked with its time.
          await expectLink(page, failure.says!);
          await expect(page.getByTestId('stream-dot')).toHaveAttribute('data-state', 'closed');
          await expect(header(page).getByRole('link', { name: '9 approvals' })).toBeVisible();
          await expect(page.getByTestId('summary-note')).toHaveAttribute('title', /^As of /);
          await expect(navBadge(page, 'ops')).toHaveAttribute('data-old', '');
          await failure.end(sim);
          await sim.control('summary', CURRENT);
          break;
        }
        case 'expired': {
          // A token the server stops taking: the connect screen for this server says so.
          await page.addInitScript((url) => localStorage.setItem('halvo_api_url', url), sim.url);
          await page.goto(`${sim.url}/#/signals`);
          await expectLink(page, /^\s*Live$/);
          await failure.begin(sim, FRAME_PATHS);
          await sim.control('emit', { type: 'signal.raised', data: {} });
          await expect(page.getByRole('heading', { name: 'Connect to Halvo' })).toBeVisible();
          await expect(page.getByRole('alert')).toHaveText(failure.says!);
          await expect(page.locator('#server-url')).toHaveValue(sim.url);
          await expect(page.getByRole('button', { name: 'Cancel' })).toHaveCount(0);
          // Nothing is asked for until the operator connects again.
          await sim.control('requests/clear');
          await page.clock.fastForward(65_000);
          expect(await apiRequests(sim)).toEqual([]);
          await sim.control('summary', CURRENT);
          await failure.end(sim);
          await page.getByRole('button', { name: 'Connect', exact: true }).click();
          await expect(page).toHaveURL(/#\/signals$/);
          break;
        }
      }
      await expectCurrent(page);
    });
  }

  test('the stream dropped: marked old while it is away, then every shown count read again', async ({
    page,
    sim,
  }) => {
    await page.goto(`${sim.url}/#/signals`);
    await expectLink(page, /^\s*Live$/);
    // Changed without an event: only the read after the stream came back can know.
    await sim.control('summary', CURRENT);
    await sim.control('streams/drop');
    await expectCurrent(page);
  });
});

test('a sign-on the server stops taking: one banner, everything rests, a new sign-in reloads what shows', async ({
  page,
  sim,
}) => {
  await page.clock.install();
  await page.goto(`${sim.url}/#/signals`);
  await page.getByRole('button', { name: 'Login with Authentik' }).click();
  await page.getByRole('button', { name: 'Alex Rivera' }).click();
  await expectLink(page, /^\s*Live$/);
  await page.evaluate(() => (window.location.hash = '#/signals'));
  await expect(page.getByTestId('signal').first()).toBeVisible();

  await sim.control('auth', { revoked: true });
  const banner = page.getByTestId('session-banner');
  await expect(banner).toContainText('Your session has expired — sign in again');
  await expectLink(page, /Session expired$/);
  await expect(page.getByTestId('stream-dot')).toHaveAttribute('data-state', 'closed');
  await expect(page.getByTestId('summary-note')).toHaveAttribute('title', /^As of /);
  // The view keeps what it has, marked; nothing goes out while the session rests.
  await expect(page.getByTestId('stale-note').first()).toContainText('expired');
  await sim.control('requests/clear');
  await page.clock.fastForward(65_000);
  expect(await apiRequests(sim)).toEqual([]);

  await sim.control('auth', { revoked: false });
  await sim.control('summary', CURRENT);
  await banner.getByRole('button', { name: 'Sign in' }).click();
  await page.getByRole('button', { name: 'Alex Rivera' }).click();
  await expect(banner).toHaveCount(0);
  await expect(page).toHaveURL(/#\/signals$/);
  await expectCurrent(page);
});

async function apiRequests(sim: Sim): Promise<string[]> {
  const requests = (await (await sim.control('requests')).json()) as Array<{ path: string }>;
  return requests.map((r) => r.path).filter((path) => path.startsWith('/api/') || path.startsWith('/agent/'));
}
