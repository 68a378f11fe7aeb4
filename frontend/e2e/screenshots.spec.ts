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
