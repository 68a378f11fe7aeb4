import path from 'node:path';
import { test, expect } from './frame-fixture';

// Pictures of the agent's views at work and in trouble, for a person to look at; runs only when
// HALVO_SCREENSHOTS names a folder.
const folder = process.env.HALVO_SCREENSHOTS;
test.skip(!folder, 'set HALVO_SCREENSHOTS to a folder to take the agent views’ screenshots');
test.use({ simArgs: ['--pace', '0'] });

const sizes = [
  { width: 1400, height: 900 },
  { width: 1000, height: 900 },
  { width: 700, height: 900 },
];
const session = '0e4e364f-835a-5864-92a2-c7d37118f3d2';

for (const size of sizes) {
  for (const scheme of ['dark', 'light'] as const) {
    test(`the agent's views at ${size.width}x${size.height} ${scheme}, well and in trouble`, async ({
      page,
      sim,
      signIn,
    }) => {
      test.setTimeout(120_000);
      await signIn(page);
      await page.emulateMedia({ colorScheme: scheme });
      await page.setViewportSize(size);
      const shot = (name: string) =>
        page.screenshot({ path: path.join(folder!, `daily-${name}-${size.width}-${scheme}.png`) });

      // A question waiting, the panel in its sheet where the window is narrow.
      await page.goto(`${sim.url}/#/chat`);
      const field = page.getByLabel('Message to Velis');
      await field.fill('clean up old snapshots on pool:tank');
      await field.press('Enter');
      await expect(page.getByTestId('task-question').or(page.getByTestId('question-badge'))).toBeVisible();
      await page.waitForTimeout(600);
      await shot('question');
      if (size.width < 1280) {
        await page.getByTestId('task-panel-toggle').click();
        await page.waitForTimeout(500);
        await shot('panel-sheet');
        await page.keyboard.press('Escape');
      }
      if (size.width < 768) {
        await page.getByRole('button', { name: 'Sessions' }).click();
        await page.waitForTimeout(500);
        await shot('rail-sheet');
        await page.keyboard.press('Escape');
      }

      // A refused decision keeps its reason on the card, with the toast beside it.
      // On a narrow window the sidebar is a sheet, opened first.
      if (size.width < 768) await page.getByRole('button', { name: 'Toggle Sidebar' }).click();
      await page.getByRole('button', { name: 'New task' }).click();
      await field.fill('restart service:nginx on host:web-01');
      await field.press('Enter');
      const card = page.getByTestId('approval-card');
      await expect(card.getByRole('button', { name: 'Approve' })).toBeVisible({ timeout: 30_000 });
      await sim.control('fault', {
        path: '/api/v1/approvals/*',
        method: 'POST',
        status: 500,
        body: { error: 'database is locked' },
        times: 1,
      });
      await card.getByRole('button', { name: 'Approve' }).click();
      await expect(card.getByTestId('refusal')).toBeVisible();
      await shot('refused-decision');

      // A stopped reply, and a failed send.
      await sim.control('chat', {
        events: [
          {
            type: 'text_delta',
            data: 'Checking the **web tier**:\n\n```sh\nsystemctl status nginx --no-pager --full --lines=200\n```\n',
          },
          { type: 'text_delta', data: 'never', delay_ms: 30_000 },
        ],
      });
      await field.fill('how is the web tier?');
      await field.press('Enter');
      await expect(page.getByText('Checking the')).toBeVisible();
      await page.keyboard.press('Escape');
      await sim.control('fault', {
        path: '/agent/chat',
        status: 503,
        body: { error: 'agent is restarting' },
        times: 1,
      });
      await field.fill('and the database?');
      await field.press('Enter');
      await expect(page.getByTestId('send-failed')).toBeVisible();
      await shot('stopped-and-failed');

      // The server away: what was read stays, marked as old.
      await page.goto(`${sim.url}/#/chat/${session}`);
      await expect(page.getByTestId('user-message').first()).toBeVisible();
      await sim.stop();
      await expect(page.getByTestId('stale-note').first()).toBeVisible({ timeout: 15_000 });
      await shot('stale');
      await sim.start();
      await expect(page.getByTestId('stale-note')).toHaveCount(0, { timeout: 20_000 });

      // Knowledge refused, then a document open.
      await sim.control('fault', {
        path: '/api/v1/knowledge/*',
        status: 403,
        body: { error: 'viewer role' },
        times: 1,
      });
      await page.goto(`${sim.url}/#/knowledge`);
      await expect(page.getByTestId('load-failure')).toBeVisible();
      await shot('knowledge-refused');
      await page.getByRole('button', { name: 'Retry' }).click();
      await page.getByTestId('recent-list').getByRole('button').first().click();
      await expect(page.getByTestId('knowledge-drawer').locator('.markdown')).toBeVisible();
      await shot('knowledge-document');
      await page.keyboard.press('Escape');

      // Learning's table view, and one day.
      await page.goto(`${sim.url}/#/learning`);
      await page.getByRole('button', { name: 'Table' }).click();
      await shot('learning-table');
      await sim.control('learning', { trend: [{ day: '2026-12-01', successes: 3, failures: 1 }] });
      await page.reload();
      await expect(page.getByTestId('metric-chart')).toBeVisible();
      await page.getByTestId('metric-chart').focus();
      await shot('learning-one-day');
    });
  }
}

test.describe('the large fleet', () => {
  test.use({ simArgs: ['--pace', '0', '--fleet', 'large'] });

  for (const size of [sizes[0]!, sizes[2]!])
    test(`the long conversation at ${size.width}x${size.height}`, async ({ page, sim, signIn }) => {
      await signIn(page);
      await page.setViewportSize(size);
      await page.goto(`${sim.url}/#/chat/ses_long`);
      await expect(page.locator('[data-list-index="599"]')).toBeVisible();
      await page.waitForTimeout(2_000);
      await page.screenshot({ path: path.join(folder!, `large-long-${size.width}.png`) });
      await page
        .getByRole('log', { name: 'Conversation with Velis' })
        .evaluate((el) => el.scrollBy(0, -3000));
      await page.waitForTimeout(500);
      await page.screenshot({ path: path.join(folder!, `large-long-scrolled-${size.width}.png`) });
    });
});
