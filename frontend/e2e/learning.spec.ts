import { test, expect } from './frame-fixture';
import { seriousViolations } from './support/axe';

interface OutcomeDay {
  day: string;
  successes: number;
  failures: number;
}

test("learning: 30 days of outcomes from halvo-sim's data as a chart the keyboard walks and as a table, then one day, then none", async ({
  page,
  sim,
  signIn,
}) => {
  await signIn(page);
  const trend = (
    (await (
      await fetch(`${sim.url}/api/v1/learning/trend`, { headers: { Authorization: `Bearer ${sim.token}` } })
    ).json()) as { items: OutcomeDay[] }
  ).items;
  const sum = (key: 'successes' | 'failures') => trend.reduce((total, day) => total + day[key], 0);

  await page.goto(`${sim.url}/#/learning`);
  const chart = page.getByTestId('metric-chart');
  await expect(chart).toHaveAttribute('data-points', '30');
  await expect(chart).toHaveAttribute('data-series', '2');
  await expect(chart).toHaveAttribute(
    'aria-label',
    `Execution outcomes over 30 days: ${sum('successes')} succeeded, ${sum('failures')} failed`,
  );
  await expect(chart.locator('.u-legend')).toContainText('succeeded');
  await expect(chart.locator('.u-legend')).toContainText('failed');

  const capability = (verb: string) => page.locator(`[data-verb="${verb}"]`);
  await expect(capability('reload_service')).toContainText('9/9');
  await expect(capability('restart_lxc')).toContainText('no successes yet');
  await expect(page.locator('[data-pattern="pat_0002"]')).toContainText('88% conf.');
  await expect(page.locator('[data-skill="skl_0003"]')).toContainText('0% success');
  await expect(page.locator('[data-skill="skl_0004"]')).not.toContainText('%');

  expect(await seriousViolations(page, 'learning')).toEqual([]);

  // The keyboard walks the points, each read out.
  await chart.focus();
  await expect(chart).toHaveAttribute('data-focused', '29');
  await page.keyboard.press('ArrowLeft');
  await expect(chart).toHaveAttribute('data-focused', '28');
  await page.keyboard.press('Home');
  await expect(chart).toHaveAttribute('data-focused', '0');
  await expect(page.getByTestId('chart-point')).toContainText(`succeeded`);
  await expect(page.getByTestId('chart-point')).toContainText(`failed ${trend[0]!.failures}`);

  // The same days as a table.
  await page.getByRole('button', { name: 'Table' }).click();
  const table = page.getByTestId('outcomes-table');
  await expect(table.locator('tbody tr')).toHaveCount(30);
  await expect(table.locator('tbody tr').first().locator('td').nth(1)).toHaveText(String(trend[0]!.failures));
  expect(await seriousViolations(page, "learning's table view")).toEqual([]);
  await page.getByRole('button', { name: 'Chart' }).click();

  // The chart follows its container's width.
  const canvasWidth = () => chart.locator('canvas').evaluate((c) => c.getBoundingClientRect().width);
  const wide = await canvasWidth();
  await page.setViewportSize({ width: 900, height: 900 });
  await expect.poll(canvasWidth).toBeLessThan(wide - 200);

  await sim.control('learning', { trend: [{ day: trend[0]!.day, successes: 2, failures: 1 }] });
  await page.reload();
  await expect(chart).toHaveAttribute('data-points', '1');
  await expect(chart).toHaveAttribute('data-series', '2');

  await sim.control('learning', { trend: [], timeline: [], patterns: [], skills: [] });
  await page.reload();
  await expect(page.getByText('No executions in the last 30 days yet.')).toBeVisible();
  await expect(chart).toHaveCount(0);
  await expect(page.getByText('No executions yet.')).toBeVisible();
  await expect(page.getByText('No skills promoted yet.')).toBeVisible();
});
