import type { Page } from '@playwright/test';
import { test, expect } from './frame-fixture';

// The Settings view in a browser against halvo-sim: the connection as the page holds it, the
// desktop section's note, what the build and the server say of themselves, and sign-out.
async function connectOnce(page: Page, token: string, url: string) {
  await page.goto(`${url}/`);
  await page.evaluate((t) => {
    localStorage.setItem('halvo_token', t);
    localStorage.setItem('halvo_api_url', '');
  }, token);
  await page.goto(`${url}/#/settings`);
  await page.reload();
}

test.describe('settings in a browser', () => {
  test('shows the connection, the desktop note and what build and server this is', async ({ page, sim }) => {
    await connectOnce(page, sim.token, sim.url);
    await expect(page.locator('header h1')).toHaveText('settings');
    await expect(page.getByRole('link', { name: 'Settings' })).toHaveAttribute('aria-current', 'page');
    await expect(page.getByTestId('settings-server')).toHaveText("This page's own server");
    await expect(page.getByTestId('settings-signin')).toHaveText('A bearer token');
    await expect(page.getByTestId('settings-desktop-absent')).toContainText(
      'belong to the Halvo desktop app',
    );
    await expect(page.getByRole('switch')).toHaveCount(0);
    await expect(page.getByTestId('settings-client')).toHaveText(/^0\.1\.0( \(\S+\))?$/);
    await expect(page.getByTestId('settings-server-version')).toHaveText(/^\d+\.\d+\.\d+/);

    await page.getByText('Licences of what is bundled').click();
    const notices = page.getByTestId('settings-notices');
    await expect(notices.locator('summary', { hasText: /^\s*svelte \d/ })).toBeVisible();
    await expect(
      notices.locator('summary', { hasText: /^\s*nlohmann\/json .*shell, compiled in/ }),
    ).toBeVisible();
  });

  test('the palette and the sidebar lead there; sign out and forget ends at the connect screen', async ({
    page,
    sim,
  }) => {
    await connectOnce(page, sim.token, sim.url);
    await page.evaluate(() => (window.location.hash = '#/overview'));
    await expect(page.locator('header h1')).toHaveText('overview');
    await page.keyboard.press('Control+k');
    await expect(page.getByRole('combobox', { name: 'Search' })).toBeFocused();
    await page.keyboard.type('settings');
    await expect(page.locator('[role="option"][aria-selected="true"]')).toHaveAttribute(
      'data-key',
      'view:settings',
    );
    await page.keyboard.press('Enter');
    await expect(page).toHaveURL(/#\/settings$/);

    await page.getByRole('button', { name: 'Sign out and forget this server' }).click();
    await expect(page.locator('#server-url')).toBeVisible();
    expect(
      await page.evaluate(() => [localStorage.getItem('halvo_token'), localStorage.getItem('halvo_api_url')]),
    ).toEqual([null, null]);
  });
});
