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
      await page.getByRole('button', { name: 'Table' }).click();
      await expect(page.getByTestId('table-count')).not.toHaveText('0 of 0');
      await shot('table');
    });
  }
}
