import { expect, test, type Page } from '@playwright/test';
import { Sim, freePort } from './support/sim';

let sim: Sim;

test.beforeAll(async () => {
  sim = await new Sim().start();
});

test.afterAll(async () => {
  await sim.stop();
});

test.beforeEach(async () => {
  await sim.control('reset');
  await sim.control('requests/clear');
});

const heading = (page: Page) => page.getByRole('heading', { name: 'Connect to Halvo' });
const serverUrl = (page: Page) => page.getByLabel('Server URL');
const tokenField = (page: Page) => page.getByPlaceholder('Bearer token');
const errorText = (page: Page) => page.getByRole('alert');

async function connectWith(page: Page, url: string, token: string) {
  await page.goto(sim.url + '/');
  await expect(heading(page)).toBeVisible();
  await serverUrl(page).fill(url);
  await tokenField(page).fill(token);
  await tokenField(page).press('Enter');
}

async function expectConsole(page: Page) {
  await expect(page.getByRole('button', { name: 'Connection' })).toBeVisible();
  await expect(heading(page)).toHaveCount(0);
}

test('a good token reaches the console and is kept for the next start', async ({ page }) => {
  await connectWith(page, sim.url, `  ${sim.token} `);
  await expectConsole(page);
  expect(
    await page.evaluate(() => [localStorage.getItem('halvo_api_url'), localStorage.getItem('halvo_token')]),
  ).toEqual([sim.url, sim.token]);

  await page.reload();
  await expectConsole(page);
});

test.describe('refused connects keep the screen with the reason', () => {
  test('a wrong token', async ({ page }) => {
    await connectWith(page, sim.url, 'not-the-token');
    await expect(errorText(page)).toHaveText('Invalid token');
    await expect(page.getByRole('button', { name: 'Connect', exact: true })).toBeEnabled();
  });

  test('a server that answers 403', async ({ page }) => {
    await sim.control('fault', { path: '/api/v1/dashboard/summary', mode: 'status', status: 403 });
    await connectWith(page, sim.url, sim.token);
    await expect(errorText(page)).toHaveText('Server responded 403');
  });

  test('a server that is down', async ({ page }) => {
    await connectWith(page, `http://127.0.0.1:${await freePort()}`, sim.token);
    await expect(errorText(page)).toHaveText('Could not reach server — check the URL');
  });

  test('an empty token sends nothing', async ({ page }) => {
    await connectWith(page, sim.url, '   ');
    await expect(errorText(page)).toHaveText('Token is required');
    const requests = (await (await sim.control('requests')).json()) as { path: string }[];
    expect(requests.filter((r) => r.path === '/api/v1/dashboard/summary')).toHaveLength(0);
  });
});

test('"Forget saved connection" clears the fields and the saved copy', async ({ page }) => {
  await connectWith(page, sim.url, sim.token);
  await expectConsole(page);

  await page.getByRole('button', { name: 'Connection' }).click();
  await expect(serverUrl(page)).toHaveValue(sim.url);
  await expect(tokenField(page)).toHaveValue(sim.token);
  await tokenField(page).fill('edited');
  await page.getByRole('button', { name: 'Forget saved connection' }).click();

  await expect(serverUrl(page)).toHaveValue('');
  await expect(tokenField(page)).toHaveValue('');
  await expect(page.getByRole('button', { name: 'Forget saved connection' })).toBeVisible();
  expect(
    await page.evaluate(() => [localStorage.getItem('halvo_api_url'), localStorage.getItem('halvo_token')]),
  ).toEqual([null, null]);

  await page.reload();
  await expect(heading(page)).toBeVisible();
  await expect(page.getByRole('button', { name: 'Forget saved connection' })).toHaveCount(0);
});

test('the connect screen as the operator first sees it', async ({ page }, testInfo) => {
  await page.emulateMedia({ colorScheme: 'dark' });
  await page.goto(sim.url + '/');
  await expect(heading(page)).toBeVisible();
  await expect(page.getByText('Configure your control room connection')).toBeVisible();
  await expect(page.getByRole('button', { name: 'Login with Authentik' })).toBeVisible();
  await expect(page.getByText('or use')).toBeVisible();
  await expect(serverUrl(page)).toHaveAttribute('id', 'server-url');
  await expect(tokenField(page)).toHaveAttribute('type', 'password');
  const card = await heading(page).locator('xpath=ancestor::div[contains(@class, "max-w-")]').boundingBox();
  expect(card!.width).toBeLessThanOrEqual(26 * 16);
  await page.screenshot({ path: testInfo.outputPath('connect-screen.png') });
});
