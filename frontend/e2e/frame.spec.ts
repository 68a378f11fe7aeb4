import type { Page } from '@playwright/test';
import { test, expect } from './frame-fixture';

const title = (page: Page) => page.locator('header h1');
const navLink = (page: Page, name: string) =>
  page.getByRole('navigation', { name: 'Main' }).getByRole('link', { name });

test.describe('console frame', () => {
  test.beforeEach(async ({ page, signIn }) => {
    await signIn(page);
  });

  test('every route shows its title, and old explorer addresses land on the explorer', async ({
    page,
    sim,
  }) => {
    await page.goto(`${sim.url}/`);
    await expect(title(page)).toHaveText('overview');
    await expect(title(page)).toHaveCSS('text-transform', 'capitalize');

    const rows: [string, string][] = [
      ['#/overview', 'overview'],
      ['#/kb', 'Fleet explorer'],
      ['#/entity/host:a/b', 'host:a/b'],
      ['#/ops', 'ops'],
      ['#/signals', 'signals'],
      ['#/knowledge', 'knowledge'],
      ['#/learning', 'learning'],
      ['#/entity', ''],
      ['#/somewhere/else', 'somewhere'],
    ];
    for (const [hash, text] of rows) {
      await page.evaluate((h) => (window.location.hash = h), hash);
      await expect(title(page), hash).toHaveText(text);
    }
    // A slug is a case-sensitive id: its title is shown as it is, not capitalised.
    await page.evaluate(() => (window.location.hash = '#/entity/host:web-01'));
    await expect(title(page)).toHaveCSS('text-transform', 'none');

    await page.evaluate(() => (window.location.hash = '#/chat'));
    const breadcrumb = page.getByRole('navigation', { name: 'Breadcrumb' });
    await expect(breadcrumb).toHaveText(/Overview\s*\/\s*Conversation/);
    // The chat has an item of its own, marked while it shows; so is an address that names no view.
    await expect(navLink(page, 'Chat')).toHaveAttribute('aria-current', 'page');
    await expect(navLink(page, 'Overview')).not.toHaveAttribute('aria-current', 'page');
    await page.evaluate(() => (window.location.hash = '#/somewhere'));
    await expect(navLink(page, 'Chat')).toHaveAttribute('aria-current', 'page');
    await page.evaluate(() => (window.location.hash = '#/chat'));
    await breadcrumb.getByRole('button', { name: 'Overview' }).click();
    await expect(page).toHaveURL(/#\/overview$/);
    await expect(title(page)).toHaveText('overview');

    await page.goto(`${sim.url}/#/graph/anything`);
    await expect(page).toHaveURL(/#\/kb$/);
    await expect(title(page)).toHaveText('Fleet explorer');
    await expect(navLink(page, 'Fleet explorer')).toHaveAttribute('aria-current', 'page');

    await page.goto(`${sim.url}/#/entities`);
    await expect(page).toHaveURL(/#\/kb$/);
  });

  test('navigation items change the hash', async ({ page, sim }) => {
    await page.goto(`${sim.url}/#/overview`);
    await navLink(page, 'Signals').click();
    await expect(page).toHaveURL(/#\/signals$/);
    await expect(title(page)).toHaveText('signals');
    await page.getByRole('button', { name: 'New task' }).click();
    await expect(page).toHaveURL(/#\/chat$/);
    await page.getByRole('link', { name: 'Halvo' }).click();
    await expect(page).toHaveURL(/#\/overview$/);
  });

  test('badges follow the summary and survive a refused refresh', async ({ page, sim }) => {
    await sim.control('summary', { approvals_pending: 1, signals_by_severity: { critical: 2, warning: 3 } });
    await page.goto(`${sim.url}/#/overview`);

    const header = page.locator('header');
    const approvals = header.getByRole('link', { name: '1 approval' });
    const signals = header.getByRole('link', { name: '5 signals' });
    await expect(approvals).toBeVisible();
    await expect(signals).toBeVisible();
    await expect(page.getByTestId('nav-badge-ops')).toHaveText('1');
    await expect(page.getByTestId('nav-badge-signals')).toHaveText('5');

    // A refused refresh keeps what was shown.
    await sim.control('summary', { approvals_pending: 0, signals_by_severity: {} });
    await sim.control('fault', { path: '/api/v1/dashboard/summary', mode: 'status', status: 503 });
    const refused = page.waitForResponse((r) => r.url().includes('/dashboard/summary') && r.status() === 503);
    await sim.control('emit', { type: 'signal.raised', data: { id: 'sig_e2e' } });
    await refused;
    await expect(approvals).toBeVisible();
    await expect(signals).toBeVisible();
    // Kept, and marked as old.
    await expect(page.getByTestId('nav-badge-ops')).toHaveText(/^1\s*\(as of .+\)$/);
    await expect(page.getByTestId('summary-note')).toContainText(
      /As of .+ — couldn't refresh: Server error \(503\)/,
    );

    // Counts of 0 show no badges anywhere.
    await sim.control('faults/clear');
    const accepted = page.waitForResponse((r) => r.url().includes('/dashboard/summary') && r.ok());
    await sim.control('emit', { type: 'approval.decided', data: {} });
    await accepted;
    await expect(header.getByRole('link', { name: /approval/ })).toHaveCount(0);
    await expect(header.getByRole('link', { name: /signal/ })).toHaveCount(0);
    await expect(page.getByTestId('nav-badge-ops')).toHaveCount(0);
    await expect(page.getByTestId('nav-badge-signals')).toHaveCount(0);

    // The header badges lead to their views.
    await sim.control('summary', { approvals_pending: 2, signals_by_severity: { warning: 1 } });
    await sim.control('emit', { type: 'execution.started', data: {} });
    await header.getByRole('link', { name: '2 approvals' }).click();
    await expect(page).toHaveURL(/#\/ops$/);
    await header.getByRole('link', { name: '1 signal' }).click();
    await expect(page).toHaveURL(/#\/signals$/);
  });

  test('the stream dot turns red while the server is gone and green when it returns', async ({
    page,
    sim,
  }) => {
    test.setTimeout(60_000);
    await page.goto(`${sim.url}/#/overview`);
    const dot = page.getByTestId('stream-dot');
    await expect(dot).toHaveAttribute('title', 'event stream: open');
    const green = await dot.evaluate((el) => getComputedStyle(el).backgroundColor);

    await sim.stop();
    await expect(dot).toHaveAttribute('title', 'event stream: closed');
    const red = await dot.evaluate((el) => getComputedStyle(el).backgroundColor);
    expect(red).toBe(await page.evaluate(destructiveColour));
    expect(red).not.toBe(green);

    await sim.start();
    await expect(dot).toHaveAttribute('title', 'event stream: open', { timeout: 20_000 });
  });

  test('Control+B collapses the sidebar to icons and expands it again', async ({ page, sim }) => {
    await page.goto(`${sim.url}/#/overview`);
    const sidebar = page.locator('[data-slot="sidebar"][data-state]');
    const panel = page.locator('[data-slot="sidebar-container"]');
    await expect(sidebar).toHaveAttribute('data-state', 'expanded');
    await expect.poll(() => panel.evaluate((el) => el.getBoundingClientRect().width)).toBe(256);

    // The focused menu button keeps the focus while the sidebar folds and unfolds.
    await navLink(page, 'Signals').focus();
    await page.keyboard.press('Control+b');
    await expect(sidebar).toHaveAttribute('data-state', 'collapsed');
    await expect(navLink(page, 'Signals')).toBeFocused();
    // 3rem of icons, the inset padding and the border.
    await expect.poll(() => panel.evaluate((el) => el.getBoundingClientRect().width)).toBe(66);

    // Collapsed, the menu buttons explain themselves.
    await navLink(page, 'Signals').hover();
    await expect(page.getByRole('tooltip')).toHaveText('Signals');

    await navLink(page, 'Signals').focus();
    await page.keyboard.press('Control+b');
    await expect(sidebar).toHaveAttribute('data-state', 'expanded');
    await expect(navLink(page, 'Signals')).toBeFocused();
    await expect.poll(() => panel.evaluate((el) => el.getBoundingClientRect().width)).toBe(256);

    await page.getByRole('button', { name: 'Toggle Sidebar' }).click();
    await expect(sidebar).toHaveAttribute('data-state', 'collapsed');
  });

  test('below 768 px the sidebar is a sheet', async ({ page, sim }) => {
    await page.setViewportSize({ width: 700, height: 900 });
    await page.goto(`${sim.url}/#/overview`);
    await expect(navLink(page, 'Signals')).toHaveCount(0);

    await page.getByRole('button', { name: 'Toggle Sidebar' }).click();
    const sheet = page.getByRole('dialog', { name: 'Sidebar' });
    await expect(sheet).toBeVisible();
    await expect(sheet).toHaveAccessibleDescription('Displays the mobile sidebar.');
    expect((await sheet.boundingBox())?.width).toBe(288);

    await sheet.getByRole('link', { name: 'Operations' }).click();
    await expect(page).toHaveURL(/#\/ops$/);
    await expect(sheet).toBeHidden();

    await page.keyboard.press('Control+b');
    await expect(sheet).toBeVisible();
    await page.keyboard.press('Escape');
    await expect(sheet).toBeHidden();
  });

  test('the chat drawer opens from the footer and closes by Escape, outside click and Close', async ({
    page,
    sim,
  }) => {
    await page.goto(`${sim.url}/#/ops`);
    const open = page.getByRole('button', { name: 'Chat drawer' });
    const drawer = page.getByRole('dialog', { name: 'Velis chat' });

    await open.click();
    await expect(drawer).toBeVisible();
    await expect(drawer).toHaveAccessibleDescription('Persistent chat drawer');
    expect((await drawer.boundingBox())?.width).toBe(400);
    await page.keyboard.press('Escape');
    await expect(drawer).toBeHidden();

    await open.click();
    await expect(drawer).toBeVisible();
    await page.mouse.click(300, 450);
    await expect(drawer).toBeHidden();

    await open.click();
    await drawer.getByRole('button', { name: 'Close' }).click();
    await expect(drawer).toBeHidden();
    await expect(page).toHaveURL(/#\/ops$/);
  });

  test('the light or dark preference is followed live and leaves the palette alone', async ({
    page,
    sim,
  }) => {
    await page.emulateMedia({ colorScheme: 'dark' });
    await page.goto(`${sim.url}/#/overview`);
    const scheme = () => page.evaluate(() => document.documentElement.style.colorScheme);
    const background = () => page.evaluate(() => getComputedStyle(document.body).backgroundColor);
    await expect.poll(scheme).toBe('dark');
    // The host document's outline paints the background until the console is in; read the
    // console's own.
    await expect(title(page)).toHaveText('overview');
    await expect(page.locator('#boot')).toHaveCount(0);
    const dark = await background();

    await page.emulateMedia({ colorScheme: 'light' });
    await expect.poll(scheme).toBe('light');
    expect(await background()).toBe(dark);
  });

  test('"Connection" shows the connect screen and its Cancel comes back unchanged', async ({ page, sim }) => {
    await page.goto(`${sim.url}/#/signals`);
    await expect(title(page)).toHaveText('signals');
    const before = await page.evaluate(() => ({ ...localStorage }));

    await page.getByRole('button', { name: 'Connection' }).click();
    await expect(page.getByRole('heading', { name: 'Connect to Halvo' })).toBeVisible();
    await expect(page.locator('header h1')).toHaveCount(0);

    await page.getByRole('button', { name: 'Cancel' }).click();
    await expect(title(page)).toHaveText('signals');
    await expect(page).toHaveURL(/#\/signals$/);
    expect(await page.evaluate(() => ({ ...localStorage }))).toEqual(before);
  });
});

test('without a connection the connect screen shows and a connect opens the console', async ({
  page,
  sim,
}) => {
  await page.goto(`${sim.url}/#/ops`);
  await expect(page.getByRole('heading', { name: 'Connect to Halvo' })).toBeVisible();
  await expect(page.getByRole('button', { name: 'Cancel' })).toHaveCount(0);
  await page.getByPlaceholder('Bearer token').fill(sim.token);
  await page.getByRole('button', { name: 'Connect', exact: true }).click();
  await expect(title(page)).toHaveText('ops');
});

function destructiveColour(): string {
  const probe = document.createElement('span');
  probe.style.backgroundColor = 'var(--destructive)';
  document.body.append(probe);
  const colour = getComputedStyle(probe).backgroundColor;
  probe.remove();
  return colour;
}
