import { test, expect } from './frame-fixture';

// The large fleet's long conversation, once: 600 messages with their cards and 60 approval cards.
// The benchmark (bench/chat-long) measures its timings; this checks what it costs the page.
test.use({ simArgs: ['--fleet', 'large', '--pace', '0'] });

test('the 600-message conversation opens with a bounded page and a bounded number of requests', async ({
  page,
  sim,
  signIn,
}) => {
  await signIn(page);
  await page.clock.install();
  await page.goto(`${sim.url}/#/learning`);
  await expect(page.getByTestId('metric-chart')).toBeVisible();
  await sim.control('requests/clear');

  const opened = page.waitForResponse((r) => new URL(r.url()).pathname === '/agent/sessions/ses_long');
  await page.evaluate(() => (location.hash = '#/chat/ses_long'));
  await opened;
  await expect(page.locator('[data-list-index="599"]')).toBeVisible();
  // Only the messages near the window are in the page.
  expect(await page.evaluate(() => document.getElementsByTagName('*').length)).toBeLessThan(5_000);
  await expect(page.getByTestId('approval-card').first()).toBeVisible();

  // Thirty seconds of it staying open, poll by poll.
  for (let step = 0; step < 10; step++) {
    const polled = page.waitForResponse((r) => new URL(r.url()).pathname === '/agent/sessions/ses_long');
    await page.clock.runFor(3_000);
    await polled;
  }
  const recorded: Array<{ method: string; path: string }> = await (await sim.control('requests')).json();
  const count = (pattern: RegExp) => recorded.filter((r) => pattern.test(r.path)).length;
  // Each execution shown is asked for once, whatever shows it, and looked at again at most once in
  // the thirty seconds while it waits; the graph asks for a few entities.
  const executions = recorded.filter((r) => r.path.startsWith('/api/v1/executions/')).map((r) => r.path);
  for (const path of new Set(executions))
    expect(executions.filter((p) => p === path).length).toBeLessThanOrEqual(2);
  expect(count(/^\/api\/v1\/graph$/)).toBeLessThanOrEqual(10);
  expect(recorded.length).toBeLessThanOrEqual(30);
});
