import { expect, test, type Page } from '@playwright/test';
import { Sim } from './support/sim';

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
const connectionButton = (page: Page) => page.getByRole('button', { name: 'Connection' });

async function expectConsole(page: Page) {
  await expect(connectionButton(page)).toBeVisible();
  await expect(heading(page)).toHaveCount(0);
}

interface RecordedRequest {
  method: string;
  path: string;
  auth: string;
}

async function recordedRequests(): Promise<RecordedRequest[]> {
  return (await (await sim.control('requests')).json()) as RecordedRequest[];
}

const tokenRequests = async () =>
  (await recordedRequests()).filter((r) => r.method === 'POST' && r.path === '/api/v1/auth/oidc-token');

// Runs the whole sign-on through the sim's identity provider as the given user.
async function signOnAs(page: Page, name: string) {
  await page.goto(sim.url + '/');
  await page.getByRole('button', { name: 'Login with Authentik' }).click();
  await page.waitForURL((url) => url.pathname.startsWith('/idp/'));
  await page.getByRole('button', { name }).click();
  await expectConsole(page);
}

const storedSignOn = (page: Page) =>
  page.evaluate(() => ({
    access: sessionStorage.getItem('oidc_access_token'),
    refresh: localStorage.getItem('oidc_refresh_token'),
    user: localStorage.getItem('oidc_user'),
  }));

test('single sign-on through the identity provider reaches the console and names the user', async ({
  page,
}) => {
  await signOnAs(page, 'Alex Rivera');

  const address = new URL(page.url());
  expect(address.searchParams.has('code')).toBe(false);
  expect(address.searchParams.has('state')).toBe(false);
  expect(await storedSignOn(page)).toEqual({
    access: expect.any(String),
    refresh: expect.any(String),
    user: 'alex',
  });
  await expect
    .poll(async () =>
      (await recordedRequests()).some((r) => r.path === '/api/v1/dashboard/summary' && r.auth === 'valid'),
    )
    .toBe(true);

  await connectionButton(page).click();
  await expect(page.getByText('Logged in as')).toContainText('Logged in as alex');
  await page.getByRole('button', { name: 'Continue to Dashboard' }).click();
  await expectConsole(page);
});

test('a reload with only the refresh token left signs in again', async ({ page }) => {
  await signOnAs(page, 'Alex Rivera');
  const before = await storedSignOn(page);
  await page.evaluate(() => sessionStorage.removeItem('oidc_access_token'));

  await page.reload();

  await expectConsole(page);
  await expect.poll(async () => (await storedSignOn(page)).access).not.toBeNull();
  const after = await storedSignOn(page);
  expect(after.access).not.toBe(before.access);
  expect(after.refresh).not.toBe(before.refresh);
  await expect
    .poll(
      async () =>
        (await recordedRequests()).filter((r) => r.path === '/api/v1/dashboard/summary').at(-1)?.auth,
    )
    .toBe('valid');
});

test('a callback with a foreign state exchanges nothing and leaves the address clean', async ({ page }) => {
  await page.goto(sim.url + '/');
  await page.evaluate(() => {
    sessionStorage.setItem('oidc_pkce_verifier', 'verifier-of-my-own-sign-in');
    sessionStorage.setItem('oidc_state', 'my-state');
  });

  await page.goto(sim.url + '/?code=stolen-code&state=their-state#/overview');

  await expect(heading(page)).toBeVisible();
  await expect.poll(() => new URL(page.url()).search).toBe('');
  expect(new URL(page.url()).hash).toBe('#/overview');
  expect(await tokenRequests()).toHaveLength(0);
  expect(await page.evaluate(() => sessionStorage.getItem('oidc_pkce_verifier'))).toBeNull();
});

test('"Sign out" ends the sign-on and shows the sign-in panel', async ({ page }) => {
  await signOnAs(page, 'Alex Rivera');
  await connectionButton(page).click();
  await page.getByRole('button', { name: 'Sign out' }).click();

  await expect(page.getByRole('button', { name: 'Login with Authentik' })).toBeVisible();
  await expect(page.getByText('Logged in as')).toHaveCount(0);
  expect(await storedSignOn(page)).toEqual({ access: null, refresh: null, user: null });

  await page.reload();
  await expect(heading(page)).toBeVisible();
});

test('sign-on fails with the reason when the server offers none', async ({ page }) => {
  await sim.control('fault', { path: '/api/v1/auth/oidc-config', mode: 'status', status: 404 });
  await page.goto(sim.url + '/');
  await page.getByRole('button', { name: 'Login with Authentik' }).click();
  await expect(page.getByRole('alert')).toHaveText('OIDC not configured on server');
  await expect(page.getByRole('button', { name: 'Login with Authentik' })).toBeEnabled();
});
