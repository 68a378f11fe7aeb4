import path from 'node:path';
import { test, expect } from './frame-fixture';

// Pictures of the knowledge and learning views for a person to look at; runs only when
// HALVO_SCREENSHOTS names a folder.
const folder = process.env.HALVO_SCREENSHOTS;
test.skip(!folder, 'set HALVO_SCREENSHOTS to a folder to take the knowledge and learning screenshots');

for (const size of [
  { width: 1400, height: 900 },
  { width: 700, height: 900 },
]) {
  for (const scheme of ['dark', 'light'] as const) {
    test(`knowledge and learning at ${size.width}x${size.height} ${scheme}`, async ({
      page,
      sim,
      signIn,
    }) => {
      await signIn(page);
      await page.emulateMedia({ colorScheme: scheme });
      await page.setViewportSize(size);
      const shot = (name: string) =>
        page.screenshot({ path: path.join(folder!, `${name}-${size.width}-${scheme}.png`) });

      await page.goto(`${sim.url}/#/knowledge`);
      await expect(page.getByTestId('recent-list')).toBeVisible();
      await shot('knowledge');
      await page.getByRole('searchbox', { name: 'Search knowledge' }).fill('nginx');
      await page.keyboard.press('Enter');
      await expect(page.getByTestId('search-results')).toBeVisible();
      await shot('knowledge-search');

      await page.goto(`${sim.url}/#/learning`);
      await expect(page.getByTestId('metric-chart')).toBeVisible();
      await shot('learning');
      await page.getByTestId('metric-chart').hover();
      await shot('learning-cursor');
      await sim.control('learning', { trend: [{ day: '2026-12-01', successes: 3, failures: 1 }] });
      await page.reload();
      await expect(page.getByTestId('metric-chart')).toHaveAttribute('data-points', '1');
      await shot('learning-one-day');
      await sim.control('learning', { trend: [], timeline: [], patterns: [], skills: [] });
      await page.reload();
      await expect(page.getByText('No executions yet.')).toBeVisible();
      await shot('learning-empty');
    });
  }
}

test.describe('tool-result cards', () => {
  test.use({ simArgs: ['--pace', '0'] });

  for (const scheme of ['dark', 'light'] as const) {
    test(`in the chat at 1400x900 and 700x900 ${scheme}`, async ({ page, sim, signIn }) => {
      await signIn(page);
      await page.emulateMedia({ colorScheme: scheme });
      await page.goto(`${sim.url}/#/chat`);
      const field = page.getByLabel('Message to Velis');
      const messages = [
        'tell me about host:web-01',
        'how healthy is the fleet?',
        'show me the containers',
        'list services',
        'search runbooks for nginx',
        'blast radius of host:hv-01',
        'what changed on host:web-01',
        'fleet snapshot please',
        'cpu of host:web-01',
        'card variants of host:hv-01',
      ];
      // The conversation is a virtual list: each reply is taken while it is the last one.
      for (const [i, message] of messages.entries()) {
        await field.fill(message);
        await field.press('Enter');
        await expect(field).toBeEnabled();
        const reply = page.getByTestId('assistant-message').last();
        await expect(reply.locator('[data-card-state]').first()).toBeVisible();
        await page.waitForTimeout(300);
        await reply.screenshot({ path: path.join(folder!, `card-${i}-${scheme}.png`) });
      }
      for (const width of [1400, 700]) {
        await page.setViewportSize({ width, height: 900 });
        await page.waitForTimeout(300);
        await page.screenshot({ path: path.join(folder!, `cards-${width}-${scheme}.png`) });
      }
    });
  }
});
