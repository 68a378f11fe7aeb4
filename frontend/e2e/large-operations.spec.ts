import { test, expect } from './frame-fixture';

// The large fleet, where it is cheap: what the operations views say of lists the server cuts, and
// how many requests an entity page makes.
test.use({ simArgs: ['--fleet', 'large'] });

test('against ten thousand entities the views say what they count and an entity page stays bounded', async ({
  page,
  sim,
  signIn,
}) => {
  await signIn(page);
  await page.goto(`${sim.url}/#/signals`);
  await expect(page.getByTestId('signals-cut')).toContainText(/Showing the newest 200 of 5,\d{3}/);
  await expect(page.getByTestId('open-count')).toHaveText(/\+$/);
  // The table keeps only the rows near the screen in the page.
  expect(await page.getByRole('tabpanel').getByTestId('signal').count()).toBeLessThan(60);

  await page.goto(`${sim.url}/#/ops`);
  await expect(page.getByTestId('approvals-cut')).toContainText(/of 500 pending approvals/);

  const api: string[] = [];
  page.on('request', (request) => {
    const path = new URL(request.url()).pathname;
    if (path.startsWith('/api/') && path !== '/api/v1/events/stream' && path !== '/api/v1/dashboard/summary')
      api.push(path);
  });
  await page.evaluate(() => (window.location.hash = '#/entity/host:web-01-s120'));
  await expect(
    page.getByTestId('entity-panel').getByRole('heading', { name: 'host:web-01-s120' }),
  ).toBeVisible();
  await page.waitForLoadState('networkidle');
  expect(api.length).toBeLessThanOrEqual(40);

  await page.goto(`${sim.url}/#/kb`);
  await page.getByRole('button', { name: 'Table' }).click();
  await expect(page.getByTestId('table-count')).toHaveText(/^400 fetched of [\d,]+ in Fleet$/);
});
