import type { Page } from '@playwright/test';
import { test, expect } from './frame-fixture';
import { seriousViolations } from './support/axe';
import type { Sim } from './support/sim';

const palette = (page: Page) => page.getByRole('dialog', { name: 'Command palette' });
const search = (page: Page) => palette(page).getByRole('combobox', { name: 'Search' });
const options = (page: Page) => palette(page).getByRole('option');
const activeOption = (page: Page) => palette(page).locator('[role="option"][aria-selected="true"]');
const title = (page: Page) => page.locator('header h1');

async function ontologyRequests(sim: Sim): Promise<number> {
  const requests = (await (await sim.control('requests')).json()) as Array<{ path: string }>;
  return requests.filter((r) => r.path === '/api/v1/ontology').length;
}

test.describe('the palette over the large fleet', () => {
  // About 12,000 entities: more of most types than the entity list's page of 200.
  test.use({ simArgs: ['--fleet', 'large'] });

  test('says how much it searched, and opens any entity from its slug', async ({ page, sim, signIn }) => {
    await signIn(page);
    await page.goto(`${sim.url}/#/overview`);
    await expect(page.getByTestId('link-state')).toContainText('Live');
    await page.keyboard.press('Control+k');
    await page.keyboard.type('web-01');
    await expect(palette(page).getByTestId('group-note-entities')).toContainText(
      /searched [\d,]+ of 11,707 entities/,
    );
    await page.keyboard.press('Control+a');
    await page.keyboard.type('host:web-01-s120');
    await expect(activeOption(page)).toHaveText(/Open\s+host:web-01-s120/);
    await page.keyboard.press('Enter');
    await expect(page).toHaveURL(/#\/entity\/host:web-01-s120$/);
    // The page asks for the entity itself, which the palette's list never held.
    await expect(page.getByRole('heading', { level: 2, name: 'host:web-01-s120' })).toBeVisible();
    await expect(page.getByText(/not found/)).toHaveCount(0);
  });
});

test.describe('command palette and shortcuts', () => {
  test.beforeEach(async ({ page, signIn }) => {
    await signIn(page);
  });

  test('work with the keyboard alone', async ({ page, sim }) => {
    await page.goto(`${sim.url}/#/overview`);
    await expect(title(page)).toHaveText('overview');

    // A few letters of a slug, then Enter: the entity's page.
    await page.keyboard.press('Control+k');
    await expect(search(page)).toBeFocused();
    await page.keyboard.type('web01');
    await expect(activeOption(page)).toHaveAttribute('data-key', 'entity:host:web-01');
    await page.keyboard.press('Enter');
    await expect(palette(page)).toBeHidden();
    await expect(page).toHaveURL(/#\/entity\/host:web-01$/);
    await expect(title(page)).toHaveText('host:web-01');

    // A session by its title opens in the chat.
    await page.keyboard.press('Control+k');
    await page.keyboard.type('rotate wiki');
    await expect(activeOption(page)).toContainText('Rotate wiki certificate');
    await page.keyboard.press('Enter');
    // The address names the conversation, so a reload or a shared link comes back to it.
    await expect(page).toHaveURL(/#\/chat\/639c2702-bd47-5b0d-8f95-50d8edb0087c$/);
    await expect(page.getByTestId('user-message')).toHaveText(
      'Rotate the wiki TLS certificate before it expires',
    );

    // The choices come first next time, under Recent, newest first.
    await page.keyboard.press('/');
    const recent = palette(page).getByRole('group', { name: 'Recent' }).getByRole('option');
    await expect(recent.nth(0)).toContainText('Rotate wiki certificate');
    await expect(recent.nth(1)).toContainText('host:web-01');
    // Arrow keys move through the results; Enter takes the one reached.
    await page.keyboard.type('sig');
    await expect(activeOption(page)).toHaveText(/Signals/);
    await page.keyboard.press('ArrowDown');
    await page.keyboard.press('ArrowUp');
    await page.keyboard.press('Enter');
    await expect(page).toHaveURL(/#\/signals$/);

    // Go-to sequences.
    await page.keyboard.press('g');
    await expect(page.getByTestId('sequence-hint')).toContainText('Fleet explorer');
    await page.keyboard.press('k');
    await expect(page).toHaveURL(/#\/kb$/);
    await page.keyboard.press('g');
    await page.keyboard.press('s');
    await expect(page).toHaveURL(/#\/signals$/);
    await expect(title(page)).toHaveText('signals');
    // The second key of a sequence is the frame's alone: a table's "k" never also fires.
    await page.evaluate(() => {
      const seen: string[] = [];
      (window as unknown as { seen: string[] }).seen = seen;
      document.body.addEventListener('keydown', (event) => seen.push(event.key));
    });
    await page.keyboard.press('g');
    await page.keyboard.press('k');
    await expect(page).toHaveURL(/#\/kb$/);
    expect(await page.evaluate(() => (window as unknown as { seen: string[] }).seen)).toEqual(['g']);
    await page.keyboard.press('g');
    await page.keyboard.press('s');
    await expect(page).toHaveURL(/#\/signals$/);

    // The sheet lists every key from the table that binds them.
    await page.keyboard.press('?');
    const sheet = page.getByRole('dialog', { name: 'Keyboard shortcuts' });
    await expect(sheet).toBeVisible();
    for (const label of [
      'Open the command palette',
      'Toggle sidebar',
      'Go to Signals',
      'Go to Chat',
      'Next result',
      // What the tables, the ledger and the chat take, so nobody has to guess.
      'Move to the next row',
      'Mute the signal for 1h',
      'Deny the approval',
      'Copy the last reply',
    ])
      await expect(sheet.getByText(label, { exact: true })).toBeVisible();
    await expect(sheet.locator('[data-shortcut="go-signals"] [role="img"]')).toHaveAttribute(
      'aria-label',
      'g then s',
    );
    await expect(sheet.locator('[data-shortcut="palette"] [role="img"]').first()).toHaveAttribute(
      'aria-label',
      'Control K',
    );
    await expect(sheet.locator('[data-shortcut="chat-copy"] [role="img"]')).toHaveAttribute(
      'aria-label',
      'Control Shift C',
    );
    // Plain keys do not reach the page under the sheet.
    await page.keyboard.press('g');
    await page.keyboard.press('o');
    await expect(page).toHaveURL(/#\/signals$/);
    await page.keyboard.press('Escape');
    await expect(sheet).toBeHidden();

    // Escape gives the focus back to where it was.
    const signalsLink = page.getByRole('navigation', { name: 'Main' }).getByRole('link', { name: 'Signals' });
    await signalsLink.focus();
    await page.keyboard.press('Control+k');
    await expect(search(page)).toBeFocused();
    await page.keyboard.press('Escape');
    await expect(palette(page)).toBeHidden();
    await expect(signalsLink).toBeFocused();

    // Frame actions: the sidebar's key and its palette entry do the same.
    const sidebar = page.locator('[data-slot="sidebar"][data-state]');
    await page.keyboard.press('Control+b');
    await expect(sidebar).toHaveAttribute('data-state', 'collapsed');
    await page.keyboard.press('Control+k');
    await page.keyboard.type('toggle side');
    await page.keyboard.press('Enter');
    await expect(sidebar).toHaveAttribute('data-state', 'expanded');
    await page.keyboard.press('Control+k');
    await page.keyboard.type('chat drawer');
    await page.keyboard.press('Enter');
    await expect(page.getByRole('dialog', { name: 'Velis chat' })).toBeVisible();
  });

  test('leave typing in text fields alone, except for the palette key', async ({ page, sim }) => {
    await page.goto(`${sim.url}/#/chat`);
    const message = page.getByRole('textbox', { name: 'Message to Velis' });
    await message.focus();
    await page.keyboard.type('g c ?/');
    await expect(message).toHaveValue('g c ?/');
    await expect(palette(page)).toBeHidden();

    await page.goto(`${sim.url}/#/kb`);
    const field = page.getByPlaceholder('Search / highlight…');
    await field.focus();
    await page.keyboard.type('g s /?');
    await expect(field).toHaveValue('g s /?');
    await expect(page).toHaveURL(/#\/kb$/);
    await expect(palette(page)).toBeHidden();

    await page.keyboard.press('Control+k');
    await expect(search(page)).toBeFocused();
    // What is typed in the palette is a query, not a shortcut.
    await page.keyboard.type('g?');
    await expect(search(page)).toHaveValue('g?');
    await page.keyboard.press('Escape');
    await expect(field).toBeFocused();
    await expect(field).toHaveValue('g s /?');

    // The sidebar's key is an editing key in a field (bold in editable text), so it is left there too.
    await page.keyboard.press('Control+b');
    await expect(page.locator('[data-slot="sidebar"][data-state]')).toHaveAttribute('data-state', 'expanded');
  });

  test('offer the actions of the signal under the selection, as it stands', async ({ page, sim }) => {
    await page.goto(`${sim.url}/#/signals`);
    const row = page.getByRole('tabpanel').locator('[data-testid="signal"][data-id="sig_0007"]');
    const offered = (label: string) => palette(page).getByRole('option', { name: new RegExp(label) });
    // Keys pressed before the console is on the page reach nothing.
    await expect(row).toBeVisible();

    // No row is under the selection yet, so no signal is offered anything.
    await page.keyboard.press('Control+k');
    await page.keyboard.type('signal');
    await expect(options(page).first()).toBeVisible();
    await expect(offered('Acknowledge signal')).toHaveCount(0);
    await page.keyboard.press('Escape');

    await row.getByRole('button', { name: 'Ack' }).focus();
    await expect(row).toHaveAttribute('data-state', 'selected');
    await page.keyboard.press('Control+k');
    await page.keyboard.type('ack');
    await expect(activeOption(page)).toContainText('Acknowledge signal');
    await expect(activeOption(page)).toContainText('latency_high on service:jellyfin');
    await page.keyboard.press('Enter');
    await expect(
      page.locator('[data-sonner-toast]', {
        hasText: 'Signal latency_high on service:jellyfin acknowledged',
      }),
    ).toBeVisible();
    await expect(row.locator('button[data-control]')).toHaveText(['Mute 1h', 'Resolve']);

    // Acknowledged, it is offered what an acknowledged signal allows.
    await page.keyboard.press('Control+k');
    await page.keyboard.type('signal');
    await expect(offered('Resolve signal')).toBeVisible();
    await expect(offered('Mute signal for 1h')).toBeVisible();
    await expect(offered('Acknowledge signal')).toHaveCount(0);
  });

  test('find signals and approvals, open them highlighted, and act on them with a verb', async ({
    page,
    sim,
  }) => {
    await page.goto(`${sim.url}/#/overview`);
    await expect(page.getByTestId('link-state')).toContainText('Live');

    // By kind: the signal opens where its view shows it highlighted.
    await page.keyboard.press('Control+k');
    await page.keyboard.type('latency_high');
    await expect(activeOption(page)).toHaveAttribute('data-key', 'signal:sig_0007');
    await page.keyboard.press('Enter');
    await expect(page).toHaveURL(/#\/signals\?id=sig_0007$/);

    // A verb first acts on what the rest finds, with the view's own words in the toast.
    await sim.control('requests/clear');
    await page.keyboard.press('Control+k');
    await page.keyboard.type('ack jellyfin');
    await expect(activeOption(page)).toContainText('Acknowledge latency_high on service:jellyfin');
    await page.keyboard.press('Enter');
    await expect(
      page.locator('[data-sonner-toast]', {
        hasText: 'Signal latency_high on service:jellyfin acknowledged',
      }),
    ).toBeVisible();
    await page.keyboard.press('Control+k');
    await page.keyboard.type('ack jellyfin');
    await expect(palette(page).getByTestId('palette-act-none')).toHaveText(
      'Nothing that can be acknowledged matches “jellyfin”.',
    );
    await page.keyboard.press('Escape');

    // By subject: an approval opens in the ledger; one that is not destructive is decided here.
    await page.keyboard.press('Control+k');
    await page.keyboard.type('approve edge');
    await page.keyboard.press('Enter');
    await expect(
      page.locator('[data-sonner-toast]', { hasText: 'Approval approved: reboot host:edge-01' }),
    ).toBeVisible();
    // A destructive one is confirmed in the ledger, not with a key here.
    await page.keyboard.press('Control+k');
    await page.keyboard.type('approve bay2');
    await expect(activeOption(page)).toContainText('destructive: confirm it in Operations');
    await page.keyboard.press('Enter');
    await expect(page).toHaveURL(/#\/ops\?id=apr_replace_disk$/);

    const changes = (
      (await (await sim.control('requests')).json()) as Array<{ method: string; path: string }>
    )
      .filter((r) => r.method === 'POST')
      .map((r) => r.path);
    expect(changes).toEqual(['/api/v1/signals/sig_0007/ack', '/api/v1/approvals/apr_edge_reboot/decision']);
  });

  test('load the entity list once, and offer Retry when it cannot be loaded', async ({ page, sim }) => {
    await sim.control('fault', { path: '/api/v1/ontology', mode: 'non_json', times: 1 });
    await page.goto(`${sim.url}/#/overview`);
    await expect(title(page)).toHaveText('overview');
    await sim.control('requests/clear');

    await page.keyboard.press('Control+k');
    await expect(palette(page).getByRole('option', { name: /Entities could not be loaded/ })).toBeVisible();
    await page.keyboard.type('nas');
    await expect(activeOption(page)).toContainText('Retry');
    await page.keyboard.press('Enter');
    await expect(activeOption(page)).toContainText('nas:nas-01');
    await page.keyboard.press('Escape');

    await page.keyboard.press('Control+k');
    await page.keyboard.type('nginx');
    await expect(options(page).first()).toContainText('nginx');
    expect(await ontologyRequests(sim)).toBe(2);
  });

  test('has no serious accessibility violations, with results and in the sheet', async ({ page, sim }) => {
    await page.goto(`${sim.url}/#/overview`);
    await expect(title(page)).toHaveText('overview');

    await page.keyboard.press('Control+k');
    await expect(options(page).first()).toBeVisible();
    expect(await seriousViolations(page, 'palette open')).toEqual([]);
    await page.keyboard.type('web');
    await expect(activeOption(page)).toHaveAttribute('data-key', 'entity:host:web-01');
    expect(await seriousViolations(page, 'palette with results')).toEqual([]);
    await page.keyboard.type('qqqq');
    await expect(palette(page).getByText('No results for “webqqqq”.')).toBeVisible();
    expect(await seriousViolations(page, 'palette without results')).toEqual([]);
    await page.keyboard.press('Escape');

    await page.keyboard.press('?');
    await expect(page.getByRole('dialog', { name: 'Keyboard shortcuts' })).toBeVisible();
    expect(await seriousViolations(page, 'shortcut sheet')).toEqual([]);
  });
});
