import type { Page } from '@playwright/test';
import { seriousViolations } from './support/axe';
import { test, expect } from './frame-fixture';

// Operating the fleet all day: rows that fit, keys that keep their place, state in the address,
// bulk actions and sorting, against the demo fleet.

const panel = (page: Page) => page.getByRole('tabpanel');
const rows = (page: Page) => panel(page).getByTestId('signal');
const toast = (page: Page, text: string | RegExp) => page.locator('[data-sonner-toast]', { hasText: text });

interface Requested {
  method: string;
  path: string;
}

async function requested(sim: { control(path: string): Promise<Response> }): Promise<Requested[]> {
  return (await (await sim.control('requests')).json()) as Requested[];
}

test.beforeEach(async ({ page, signIn }) => {
  await signIn(page);
});

test('every row action of Signals and Operations is on screen and takes a click, at every width', async ({
  page,
  sim,
}) => {
  const views = [
    { hash: '#/signals', row: '[data-testid="signal"]' },
    { hash: '#/ops', row: '[data-testid="pending-approval"]' },
  ];
  for (const width of [700, 900, 1400]) {
    await page.setViewportSize({ width, height: 900 });
    for (const view of views) {
      await page.goto(`${sim.url}/${view.hash}`);
      const buttons = panel(page).locator(`${view.row} button[data-control]`);
      await expect(buttons.first()).toBeVisible();
      for (const button of await buttons.all()) {
        const box = (await button.boundingBox())!;
        const where = `${view.hash} at ${width}: ${await button.getAttribute('aria-label')}`;
        expect(box.x, where).toBeGreaterThanOrEqual(0);
        expect(box.x + box.width, where).toBeLessThanOrEqual(width);
        expect(box.width, where).toBeGreaterThanOrEqual(24);
        // Nothing lies over it: the button itself takes a click at its middle.
        const hit = await page.evaluate(
          ([x, y]) =>
            document.elementFromPoint(x!, y!)?.closest('button')?.getAttribute('aria-label') ?? null,
          [box.x + box.width / 2, box.y + box.height / 2],
        );
        expect(hit, where).toBe(await button.getAttribute('aria-label'));
      }
      // No sideways scroll anywhere in the page.
      expect(await page.evaluate(() => document.documentElement.scrollWidth <= window.innerWidth)).toBe(true);
    }
  }
});

test('row keys act on the focused row and the focus moves on to the next row', async ({ page, sim }) => {
  // Sorted by state the raised signals come first, one under the other.
  await page.goto(`${sim.url}/#/signals?sort=state`);
  const raised = panel(page).locator('[data-testid="signal"][data-signal-state="raised"]');
  await expect(raised).toHaveCount(3);
  const [first, second, third] = await Promise.all(
    [0, 1, 2].map((i) => raised.nth(i).getAttribute('data-id')),
  );
  const row = (id: string | null | undefined) => panel(page).locator(`[data-row-key="${id}"]`);

  // j and k move the keyboard's row.
  await row(first).focus();
  await page.keyboard.press('j');
  await expect(row(second)).toBeFocused();
  await page.keyboard.press('k');
  await expect(row(first)).toBeFocused();

  // Ack by keyboard: the next row's Ack has the focus at once.
  await row(first).locator('button[data-control="ack"]').focus();
  await page.keyboard.press('Enter');
  await expect(row(second).locator('button[data-control="ack"]')).toBeFocused();
  await expect(toast(page, / acknowledged/)).toBeVisible();
  await expect(row(first).locator('button[data-control="ack"]')).toHaveCount(0);
  await expect(row(second).locator('button[data-control="ack"]')).toBeFocused();

  // "a" on the focused row acknowledges it; the focus moves on to the next one.
  await row(third).focus();
  await page.keyboard.press('a');
  await expect(row(third).locator('button[data-control="ack"]')).toHaveCount(0);
});

test('the address holds tab, severity, filter and sort; a reload keeps them', async ({ page, sim }) => {
  await page.goto(`${sim.url}/#/signals?tab=muted&severity=critical`);
  await expect(page.getByRole('tab', { name: 'Muted' })).toHaveAttribute('aria-selected', 'true');
  await expect(page.getByRole('combobox', { name: 'Severity' })).toHaveText('critical');
  await expect(rows(page)).toHaveCount(1);
  await expect(rows(page)).toHaveAttribute('data-id', 'sig_0004');

  await page.getByRole('tab', { name: /^Open/ }).click();
  await page.getByRole('searchbox', { name: 'Filter by target or kind' }).fill('pool');
  await expect(page).toHaveURL(/#\/signals\?severity=critical&q=pool$/);
  await page.reload();
  await expect(page.getByRole('searchbox', { name: 'Filter by target or kind' })).toHaveValue('pool');
  await expect(rows(page)).toHaveCount(1);

  // A deep link opens one signal highlighted in its own tab.
  await page.goto(`${sim.url}/#/signals?id=sig_0016`);
  await expect(page.getByRole('tab', { name: 'Muted' })).toHaveAttribute('aria-selected', 'true');
  await expect(panel(page).locator('[data-id="sig_0016"]')).toHaveAttribute('data-highlighted', '');
});

test('sorting by Last seen both ways', async ({ page, sim }) => {
  await page.goto(`${sim.url}/#/signals`);
  await expect(rows(page).first()).toBeVisible();
  const header = panel(page).getByRole('columnheader', { name: 'Last seen' });
  const seen = () =>
    rows(page)
      .locator('time')
      .evaluateAll((times) => times.map((t) => Date.parse(t.getAttribute('datetime')!)));
  await header.getByRole('button').click();
  await expect(header).toHaveAttribute('aria-sort', 'ascending');
  const up = await seen();
  expect(up).toEqual([...up].sort((a, b) => a - b));
  await header.getByRole('button').click();
  await expect(header).toHaveAttribute('aria-sort', 'descending');
  expect(await seen()).toEqual([...up].reverse());
  await expect(page).toHaveURL(/sort=-last_seen/);
});

test('bulk Ack of three signals sends three requests and shows one toast', async ({ page, sim }) => {
  await page.goto(`${sim.url}/#/signals`);
  const raised = panel(page).locator('[data-testid="signal"][data-signal-state="raised"]');
  await expect(raised).toHaveCount(3);
  // A click and a Shift-click tick the range between them.
  await raised.nth(0).getByRole('checkbox').click();
  await raised
    .nth(2)
    .getByRole('checkbox')
    .click({ modifiers: ['Shift'] });
  await expect(panel(page).getByRole('checkbox', { checked: true })).not.toHaveCount(0);
  for (const row of await raised.all()) await expect(row.getByRole('checkbox')).toBeChecked();
  // Only the three raised ones stay ticked, so Ack goes to each of them.
  const ticked = panel(page)
    .locator('[data-testid="signal"]:not([data-signal-state="raised"])')
    .getByRole('checkbox', { checked: true });
  while ((await ticked.count()) > 0) await ticked.first().click();
  await sim.control('requests/clear');
  await page.getByTestId('bulk-bar').getByRole('button', { name: 'Acknowledge' }).click();
  await expect(toast(page, '3 acknowledged')).toBeVisible();
  await expect(page.locator('[data-sonner-toast]')).toHaveCount(1);
  const acks = (await requested(sim)).filter((r) => r.method === 'POST' && r.path.endsWith('/ack'));
  expect(acks).toHaveLength(3);
  await expect(page.getByTestId('bulk-bar')).toHaveCount(0);
});

test('axe finds nothing serious in either colour preference', async ({ page, sim }) => {
  for (const colorScheme of ['light', 'dark'] as const) {
    await page.emulateMedia({ colorScheme });
    for (const hash of ['#/overview', '#/signals', '#/signals?tab=muted', '#/ops', '#/entity/host:web-01']) {
      await page.goto(`${sim.url}/${hash}`);
      await page.waitForLoadState('networkidle');
      await page
        .locator('[data-testid="load-pending"], [data-testid="entity-loading"]')
        .first()
        .waitFor({ state: 'detached' })
        .catch(() => {});
      expect(await seriousViolations(page, `${hash} ${colorScheme}`, ['[data-sonner-toaster]'])).toEqual([]);
    }
  }
});
