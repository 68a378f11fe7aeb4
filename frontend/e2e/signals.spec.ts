import type { Page } from '@playwright/test';
import { seriousViolations } from './support/axe';
import { test, expect } from './frame-fixture';

const panel = (page: Page) => page.getByRole('tabpanel');
const row = (page: Page, id: string) => panel(page).locator(`[data-testid="signal"][data-id="${id}"]`);
const actionButtons = (page: Page, id: string) => row(page, id).locator('[data-control]:is(button)');
const control = (page: Page, id: string, action: string) =>
  row(page, id).locator(`button[data-control="${action}"]`);
const withoutToasts = ['[data-sonner-toaster]'];
const toast = (page: Page, text: string) => page.locator('[data-sonner-toast]', { hasText: text });
const openBadge = (page: Page) => page.getByRole('tab', { name: /^Open/ }).getByTestId('open-count');

async function chooseSeverity(page: Page, label: string) {
  await page.getByRole('combobox', { name: 'Severity' }).click();
  await page.getByRole('option', { name: label }).click();
}

test.describe('signals view', () => {
  test.beforeEach(async ({ page, signIn }) => {
    await signIn(page);
  });

  test('lists by tab and severity, and acts on one row at a time', async ({ page, sim }) => {
    await page.goto(`${sim.url}/#/signals`);
    await expect(openBadge(page)).toHaveText('9');
    await expect(panel(page).getByTestId('signal')).toHaveCount(9);
    expect(await seriousViolations(page, 'signals open', withoutToasts)).toEqual([]);

    // A raised signal offers all three actions; an acknowledged one cannot be acknowledged again.
    await expect(actionButtons(page, 'sig_0001')).toHaveText(['Ack', 'Mute 1h', 'Resolve']);
    await expect(actionButtons(page, 'sig_0003')).toHaveText(['Mute 1h', 'Resolve']);
    await expect(
      row(page, 'sig_0001').getByRole('button', { name: 'Acknowledge pool_degraded on pool:tank' }),
    ).toBeVisible();

    await chooseSeverity(page, 'Warning');
    await expect(page.getByRole('combobox', { name: 'Severity' })).toHaveText('warning');
    await expect(openBadge(page)).toHaveText('3');
    await expect(row(page, 'sig_0001')).toHaveCount(0);
    await chooseSeverity(page, 'All severities');
    await expect(page.getByRole('combobox', { name: 'Severity' })).toHaveText('All severities');

    // While one row's request hangs only that row is disabled; the refusal re-enables it.
    await sim.control('fault', { path: '/api/v1/signals/sig_0001/ack', mode: 'hang' });
    await control(page, 'sig_0001', 'ack').click();
    for (const action of ['ack', 'mute', 'resolve'])
      await expect(control(page, 'sig_0001', action)).toBeDisabled();
    await expect(control(page, 'sig_0007', 'ack')).toBeEnabled();
    await sim.control('faults/clear');
    await expect(toast(page, 'Acknowledge failed')).toBeVisible();
    await expect(control(page, 'sig_0001', 'ack')).toBeEnabled();

    await control(page, 'sig_0001', 'ack').click();
    await expect(toast(page, 'Signal pool_degraded on pool:tank acknowledged')).toBeVisible();
    await expect(actionButtons(page, 'sig_0001')).toHaveText(['Mute 1h', 'Resolve']);

    await sim.control('requests/clear');
    const before = Date.now();
    await control(page, 'sig_0007', 'mute').click();
    await expect(toast(page, 'Signal latency_high on service:jellyfin muted for 1h')).toBeVisible();
    await expect(row(page, 'sig_0007')).toHaveCount(0);
    const log: Array<{ method: string; path: string; body: string }> = await (
      await sim.control('requests')
    ).json();
    const mute = log.find((r) => r.method === 'POST' && r.path === '/api/v1/signals/sig_0007/mute');
    const until: string = JSON.parse(mute!.body).mute_until;
    expect(until).toMatch(/^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z$/);
    expect(Date.parse(until)).toBeGreaterThanOrEqual(before + 3_600_000);
    expect(Date.parse(until)).toBeLessThanOrEqual(Date.now() + 3_600_000);

    await page.getByRole('tab', { name: 'Muted' }).click();
    await expect(row(page, 'sig_0007')).toBeVisible();
    expect(await seriousViolations(page, 'signals muted', withoutToasts)).toEqual([]);
    await control(page, 'sig_0007', 'resolve').click();
    await expect(toast(page, 'Signal latency_high on service:jellyfin resolved')).toBeVisible();
    await expect(row(page, 'sig_0007')).toHaveCount(0);

    await page.getByRole('tab', { name: 'Resolved' }).click();
    await expect(row(page, 'sig_0007')).toBeVisible();
    await expect(actionButtons(page, 'sig_0006')).toHaveCount(0);
    await expect(panel(page).getByRole('columnheader')).toHaveText([
      'Target',
      'Kind',
      'Severity',
      'State',
      'Occurrences',
      'Last seen',
    ]);
    expect(await seriousViolations(page, 'signals resolved', withoutToasts)).toEqual([]);
    // On a narrow window the table folds its columns instead of scrolling sideways.
    await page.setViewportSize({ width: 560, height: 900 });
    expect(await page.evaluate(() => document.documentElement.scrollWidth <= window.innerWidth)).toBe(true);
    expect(await seriousViolations(page, 'signals resolved, narrow', withoutToasts)).toEqual([]);
    await page.setViewportSize({ width: 1400, height: 900 });

    // A signal the server raises shows up in Open by itself.
    await page.getByRole('tab', { name: /^Open/ }).click();
    await sim.control('raise', {
      id: 'sig_new',
      severity: 'critical',
      kind: 'disk_full',
      target: 'host:web-01',
    });
    await expect(row(page, 'sig_new')).toContainText('disk_full');
    await expect(actionButtons(page, 'sig_new')).toHaveText(['Ack', 'Mute 1h', 'Resolve']);
  });

  test('a refused list says why on every tab, never "No signals.", and Retry brings the list', async ({
    page,
    sim,
  }) => {
    await sim.control('fault', {
      path: '/api/v1/signals',
      mode: 'status',
      status: 503,
      body: { error: 'database is locked' },
    });
    await page.clock.install();
    await page.goto(`${sim.url}/#/signals`);
    for (const tab of ['Open', 'Muted', 'Resolved']) {
      await page.getByRole('tab', { name: new RegExp(`^${tab}`) }).click();
      await expect(panel(page).getByRole('alert')).toHaveText(
        /Couldn't load signals: Server error \(503\): database is locked/,
      );
      await expect(panel(page).getByText('No signals.')).toHaveCount(0);
    }
    await expect(openBadge(page)).toHaveCount(0);

    // The view tries again by itself; with time held, only Retry can ask, so each load is its.
    await page.clock.pauseAt(Date.now() + 100);
    await page.waitForTimeout(300);
    const loads = async () =>
      ((await (await sim.control('requests')).json()) as Array<{ path: string }>).filter(
        (r) => r.path === '/api/v1/signals',
      ).length;
    const before = await loads();
    const retry = panel(page).getByRole('button', { name: 'Retry' });
    await retry.click();
    await expect.poll(loads).toBe(before + 1);
    await expect(panel(page).getByRole('alert')).toContainText('database is locked');

    await sim.control('faults/clear');
    await retry.click();
    await expect(row(page, 'sig_0006')).toBeVisible();
  });
});
