import path from 'node:path';
import { test, expect } from './frame-fixture';

const folder = process.env.HALVO_SCREENSHOTS;
test.skip(!folder, 'set HALVO_SCREENSHOTS to a folder to take the explorer screenshots');

for (const size of [
  { width: 1400, height: 900 },
  { width: 700, height: 900 },
]) {
  for (const scheme of ['dark', 'light'] as const) {
    test(`explorer at ${size.width}x${size.height} ${scheme}`, async ({ page, sim, signIn }) => {
      await signIn(page);
      await page.emulateMedia({ colorScheme: scheme });
      await page.setViewportSize(size);
      await page.goto(`${sim.url}/#/kb`);
      const graph = page.getByRole('application', { name: 'Entity graph' });
      await expect(graph).toHaveAttribute('data-layout', 'settled', { timeout: 20_000 });
      const shot = (name: string) =>
        page.screenshot({ path: path.join(folder!, `explorer-${name}-${size.width}-${scheme}.png`) });
      await shot('graph');
      await graph.locator('button[data-slug="host:hv-01"]').focus();
      await page.keyboard.press('Enter');
      await page.getByRole('button', { name: 'Zoom in' }).click();
      await page.waitForTimeout(100);
      await shot('selected');
      await page.getByRole('textbox', { name: 'Search / highlight' }).fill('lxc');
      await page.waitForTimeout(100);
      await shot('search');
      await page.getByRole('button', { name: /^Edges/ }).click();
      await shot('menu');
      await page.keyboard.press('Escape');
      await page.getByRole('button', { name: 'Table' }).click();
      await expect(page.getByTestId('table-count')).not.toHaveText('0 of 0');
      await shot('table');
    });
  }
}
