import path from 'node:path';
import { test, expect } from './frame-fixture';

// Pictures of the overview, signals and the ledger for a person to look at, not a check.
//   HALVO_SCREENSHOTS=/tmp/shots npx playwright test ops-shots
const folder = process.env.HALVO_SCREENSHOTS;
test.skip(!folder, 'set HALVO_SCREENSHOTS to a folder to take the operations screenshots');

for (const size of [
  { width: 1400, height: 900 },
  { width: 700, height: 900 },
]) {
  for (const scheme of ['dark', 'light'] as const) {
    test(`operations views at ${size.width}x${size.height} ${scheme}`, async ({ page, sim, signIn }) => {
      await signIn(page);
      await page.emulateMedia({ colorScheme: scheme });
      await page.setViewportSize(size);
      const shot = (name: string) =>
        page.screenshot({ path: path.join(folder!, `${name}-${size.width}-${scheme}.png`) });

      await page.goto(`${sim.url}/#/overview`);
      await expect(page.getByTestId('graph-backdrop')).toHaveAttribute('data-nodes', '117');
      await expect(page.getByTestId('task')).toHaveCount(10);
      await shot('overview');
      await page.getByTestId('overview-scroll').evaluate((box) => box.scrollTo(0, box.scrollHeight));
      await shot('overview-tasks');

      await page.goto(`${sim.url}/#/signals`);
      await expect(page.getByTestId('signal').first()).toBeVisible();
      await shot('signals-open');
      await page.getByRole('tab', { name: 'Resolved' }).click();
      await shot('signals-resolved');

      await page.goto(`${sim.url}/#/ops`);
      await expect(page.getByTestId('pending-approval').first()).toBeVisible();
      await shot('ledger-approvals');
      await page.getByRole('tab', { name: 'Activity' }).click();
      await expect(page.getByTestId('execution').first()).toBeVisible();
      await shot('ledger-activity');
    });
  }
}
