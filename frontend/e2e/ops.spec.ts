import type { Page } from '@playwright/test';
import { seriousViolations } from './support/axe';
import { test, expect } from './frame-fixture';

const panel = (page: Page) => page.getByRole('tabpanel');
const pending = (page: Page, id: string) =>
  panel(page).locator(`[data-testid="pending-approval"][data-id="${id}"]`);
const decided = (page: Page, id: string) =>
  panel(page).locator(`[data-testid="decided-approval"][data-id="${id}"]`);
const execution = (page: Page, verb: string) =>
  panel(page).getByTestId('execution').filter({ hasText: verb });
const withoutToasts = ['[data-sonner-toaster]'];
const toast = (page: Page, text: string) => page.locator('[data-sonner-toast]', { hasText: text });
const pendingBadge = (page: Page) =>
  page.getByRole('tab', { name: /^Approvals/ }).getByTestId('pending-count');

test('the operations ledger decides approvals, cancels executions and keeps activity fresh', async ({
  page,
  sim,
  signIn,
}) => {
  await signIn(page);
  await page.clock.install();
  await page.goto(`${sim.url}/#/ops`);
  await expect(page.getByRole('heading', { name: 'Operations ledger' })).toBeVisible();
  await expect(pendingBadge(page)).toHaveText('3');
  await expect(panel(page).getByTestId('decided-approval')).toHaveCount(9);
  expect(await seriousViolations(page, 'ledger approvals', withoutToasts)).toEqual([]);

  // Activity is polled on its own, also behind the Approvals tab: with no event on the stream,
  // five seconds bring a new load.
  await page.waitForLoadState('networkidle');
  const polled = page.waitForRequest((r) => new URL(r.url()).pathname === '/api/v1/activity/recent', {
    timeout: 5_000,
  });
  await page.clock.fastForward(5_000);
  await polled;

  // A hanging decision disables only its own row; its refusal re-enables it.
  await sim.control('fault', { path: '/api/v1/approvals/apr_edge_reboot/decision', mode: 'hang' });
  await pending(page, 'apr_edge_reboot').getByRole('button', { name: 'Approve' }).click();
  await expect(pending(page, 'apr_edge_reboot').getByRole('button', { name: 'Approve' })).toBeDisabled();
  await expect(pending(page, 'apr_edge_reboot').getByRole('button', { name: 'Deny' })).toBeDisabled();
  await expect(pending(page, 'apr_ha_config').getByRole('button', { name: 'Approve' })).toBeEnabled();
  await sim.control('faults/clear');
  await expect(toast(page, 'Decision failed')).toBeVisible();
  await expect(pending(page, 'apr_edge_reboot').getByRole('button', { name: 'Deny' })).toBeEnabled();

  await pending(page, 'apr_ha_config').getByRole('button', { name: 'Approve' }).click();
  await expect(toast(page, 'Approval approved')).toBeVisible();
  await expect(decided(page, 'apr_ha_config')).toContainText('approved');
  await pending(page, 'apr_replace_disk').getByRole('button', { name: 'Deny' }).click();
  await expect(toast(page, 'Approval denied')).toBeVisible();
  await expect(decided(page, 'apr_replace_disk')).toContainText('denied');
  await expect(pendingBadge(page)).toHaveText('1');

  await page.getByRole('tab', { name: 'Activity' }).click();
  expect(await seriousViolations(page, 'ledger activity', withoutToasts)).toEqual([]);
  await expect(execution(page, 'verify_backups').getByRole('button', { name: 'Cancel' })).toBeVisible();
  await expect(execution(page, 'inventory_scan').locator('button[data-control]')).toHaveCount(0);
  await execution(page, 'verify_backups').getByRole('button', { name: 'Cancel' }).click();
  await expect(toast(page, 'Execution cancelled')).toBeVisible();
  await expect(execution(page, 'verify_backups')).toContainText('cancelled');
  await expect(execution(page, 'verify_backups').locator('button[data-control]')).toHaveCount(0);
});

test('the last pending approval decided takes the badge away; a refused load says why instead of its empty row', async ({
  page,
  sim,
  signIn,
}) => {
  await signIn(page);
  await sim.control('fault', {
    path: '/api/v1/activity/recent',
    mode: 'status',
    status: 500,
    body: { error: 'ledger offline' },
  });
  await page.goto(`${sim.url}/#/ops`);

  // A destructive approval asks for the chat card's words before it is approved.
  await pending(page, 'apr_replace_disk').getByRole('button', { name: 'Approve' }).click();
  const dialog = page.getByTestId('confirm-destructive');
  await expect(dialog).toBeVisible();
  await expect(dialog).toContainText('DESTRUCTIVE');
  await expect(dialog.getByRole('button', { name: 'Confirm' })).toBeDisabled();
  await dialog.getByRole('button', { name: 'Cancel' }).click();
  await expect(dialog).toBeHidden();
  await expect(pending(page, 'apr_replace_disk')).toBeVisible();

  for (const id of ['apr_edge_reboot', 'apr_ha_config', 'apr_replace_disk']) {
    await pending(page, id).getByRole('button', { name: 'Deny' }).click();
    await expect(pending(page, id)).toHaveCount(0);
  }
  await expect(pendingBadge(page)).toHaveCount(0);
  await expect(panel(page).getByText('No pending approvals.', { exact: true })).toBeVisible();
  await page.getByRole('tab', { name: 'Activity' }).click();
  await expect(panel(page).getByRole('alert')).toContainText(
    "Couldn't load activity: Server error (500): ledger offline",
  );
  await expect(panel(page).getByText('No activity yet.')).toHaveCount(0);
});

test('a destructive approval is approved once "I confirm" is typed', async ({ page, sim, signIn }) => {
  await signIn(page);
  await page.goto(`${sim.url}/#/ops?id=apr_replace_disk`);
  await expect(pending(page, 'apr_replace_disk')).toHaveAttribute('data-highlighted', '');
  await expect(pending(page, 'apr_replace_disk')).toBeFocused();
  // "a" approves the focused row, so the confirmation opens from the keyboard too.
  await page.keyboard.press('a');
  const dialog = page.getByTestId('confirm-destructive');
  await dialog.getByRole('textbox').fill('I confirm');
  await dialog.getByRole('button', { name: 'Confirm' }).click();
  await expect(toast(page, 'Approval approved')).toBeVisible();
  await expect(decided(page, 'apr_replace_disk')).toContainText('approved');
});
