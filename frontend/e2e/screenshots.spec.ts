import path from 'node:path';
import { test, expect } from './frame-fixture';

// Pictures for a person to look at, not a check: runs only when HALVO_SCREENSHOTS names a folder.
//   HALVO_SCREENSHOTS=/tmp/shots npx playwright test screenshots
const folder = process.env.HALVO_SCREENSHOTS;
test.skip(!folder, 'set HALVO_SCREENSHOTS to a folder to take the frame screenshots');

const sizes = [
  { width: 1400, height: 900 },
  { width: 700, height: 900 },
];

for (const size of sizes) {
  test(`frame at ${size.width}x${size.height}`, async ({ page, sim, signIn }) => {
    await signIn(page);
    await sim.control('summary', { approvals_pending: 1, signals_by_severity: { critical: 2, warning: 3 } });
    await page.setViewportSize(size);
    await page.goto(`${sim.url}/#/ops`);
    await expect(page.getByTestId('stream-dot')).toHaveAttribute('title', 'event stream: open');
    const shot = (name: string) => page.screenshot({ path: path.join(folder!, `${name}-${size.width}.png`) });
    await shot('frame');

    if (size.width >= 768) {
      await page.keyboard.press('Control+b');
      await page.waitForTimeout(300);
      await shot('collapsed');
      await page.keyboard.press('Control+b');
    } else {
      await page.getByRole('button', { name: 'Toggle Sidebar' }).click();
      await page.waitForTimeout(300);
      await shot('sheet');
    }
    // On a narrow window the footer button sits in the open sheet, which it closes.
    await page.getByRole('button', { name: 'Chat drawer' }).click();
    await page.waitForTimeout(300);
    await shot('drawer');
  });
}

for (const size of sizes) {
  for (const colorScheme of ['dark', 'light'] as const) {
    test(`chat at ${size.width}x${size.height}, ${colorScheme}`, async ({ page, sim, signIn }) => {
      await signIn(page);
      await page.emulateMedia({ colorScheme });
      await page.setViewportSize(size);
      const shot = (name: string) =>
        page.screenshot({ path: path.join(folder!, `chat-${name}-${size.width}-${colorScheme}.png`) });
      await page.goto(`${sim.url}/#/chat`);
      await expect(page.getByRole('heading', { name: 'Velis' })).toBeVisible();
      await shot('empty');

      await sim.control('chat', {
        events: [
          { type: 'tool_use', data: { id: 'a', name: 'get_entity', args: { slug_or_id: 'host:web-01' } } },
          { type: 'tool_result', data: { id: 'a', result: { slug: 'host:web-01', health: 'healthy' } } },
          {
            type: 'tool_use',
            data: { id: 'b', name: 'query_metrics', args: { entity: 'host:web-01', metric: 'cpu' } },
          },
          { type: 'tool_result', data: { id: 'b', error: 'metrics backend timed out' } },
          { type: 'tool_use', data: { id: 'c', name: 'get_change_history', args: { slug: 'host:web-01' } } },
          {
            type: 'text_delta',
            data: '## Web tier\n\n`host:web-01` is **healthy**; its CPU history is missing.\n\n',
          },
          {
            type: 'text_delta',
            data: '| Host | CPU |\n|---|--:|\n| web-01 | 42% |\n\n```sh\nuptime\n```\n',
            delay_ms: 200,
          },
          { type: 'text_delta', data: '\nStill looking', delay_ms: 30_000 },
        ],
      });
      await page.getByLabel('Message to Velis').fill('how is host:web-01 doing?');
      await page.getByLabel('Message to Velis').press('Enter');
      await expect(page.getByText('uptime')).toBeVisible();
      await shot('streaming');
      await page.getByRole('button', { name: 'Stop' }).click();

      // On a narrow window the sidebar is a sheet, opened first.
      if (size.width < 768) await page.getByRole('button', { name: 'Toggle Sidebar' }).click();
      await page.getByRole('button', { name: 'New task' }).click();
      await page.getByLabel('Message to Velis').fill('reboot host:web-01');
      await page.getByLabel('Message to Velis').press('Enter');
      await expect(page.getByRole('button', { name: 'Confirm' })).toBeVisible({ timeout: 30_000 });
      await page.waitForTimeout(500);
      await shot('approval');

      if (size.width < 768) await page.getByRole('button', { name: 'Toggle Sidebar' }).click();
      await page.getByRole('button', { name: 'Chat drawer' }).click();
      await page.waitForTimeout(400);
      await shot('drawer');
    });
  }
}

for (const size of sizes) {
  for (const colorScheme of ['dark', 'light'] as const) {
    test(`task panel at ${size.width}x${size.height}, ${colorScheme}`, async ({ page, sim, signIn }) => {
      await signIn(page);
      await page.emulateMedia({ colorScheme });
      await page.setViewportSize(size);
      const shot = (name: string) =>
        page.screenshot({ path: path.join(folder!, `taskpanel-${name}-${size.width}-${colorScheme}.png`) });
      await page.goto(`${sim.url}/#/chat`);
      await page.getByLabel('Message to Velis').fill('clean up old snapshots on pool:tank');
      await page.getByLabel('Message to Velis').press('Enter');
      await expect(page.getByText('Answer in the task panel')).toBeVisible({ timeout: 30_000 });
      await page.waitForTimeout(1_500);
      await shot('question');

      if (size.width < 768) await page.getByRole('button', { name: 'Toggle Sidebar' }).click();
      await page.getByRole('button', { name: 'New task' }).click();
      await page.getByLabel('Message to Velis').fill('restart service:wiki');
      await page.getByLabel('Message to Velis').press('Enter');
      await expect(page.getByRole('button', { name: 'Approve' })).toBeVisible({ timeout: 30_000 });
      await page.waitForTimeout(1_500);
      const node = page.locator('[data-testid="graph-node"]').first();
      // A touched node pulses, so it never holds still for a normal click.
      if (await node.isVisible()) await node.click({ force: true });
      await page.waitForTimeout(300);
      await shot('graph');
    });
  }
}

for (const size of sizes) {
  for (const colorScheme of ['dark', 'light'] as const) {
    test(`palette at ${size.width}x${size.height}, ${colorScheme}`, async ({ page, sim, signIn }) => {
      await signIn(page);
      await page.emulateMedia({ colorScheme });
      await page.setViewportSize(size);
      const shot = (name: string) =>
        page.screenshot({ path: path.join(folder!, `palette-${name}-${size.width}-${colorScheme}.png`) });
      await page.goto(`${sim.url}/#/overview`);
      await expect(page.locator('header h1')).toHaveText('overview');
      await page.keyboard.press('Control+k');
      const palette = page.getByRole('dialog', { name: 'Command palette' });
      await expect(palette.getByRole('option').first()).toBeVisible();
      await shot('idle');
      await page.keyboard.type('wiki');
      await expect(palette.getByRole('group', { name: 'Entities' })).toBeVisible();
      await shot('query');
      await page.keyboard.press('Escape');
      await page.keyboard.press('?');
      await expect(page.getByRole('dialog', { name: 'Keyboard shortcuts' })).toBeVisible();
      await shot('sheet');
    });
  }
}
