import type { Page } from '@playwright/test';
import { test, expect } from './frame-fixture';

// A server in an event storm must not get a storm of requests back from the console: with the
// frame and the signals view open, 1,000 signal events a second for 10 s.
const rate = 1000;
const seconds = 10;
const stormSignals = 20;

async function heapAfterCollection(page: Page): Promise<number> {
  const cdp = await page.context().newCDPSession(page);
  await cdp.send('HeapProfiler.collectGarbage');
  const { usedSize } = await cdp.send('Runtime.getHeapUsage');
  await cdp.detach();
  return usedSize;
}

// The most requests that started within any one second.
function busiestSecond(starts: number[]): number {
  let most = 0;
  for (let i = 0; i < starts.length; i++) {
    let n = 0;
    while (i + n < starts.length && starts[i + n]! - starts[i]! < 1000) n++;
    most = Math.max(most, n);
  }
  return most;
}

test('an event storm costs at most two loads a second of each list and loses no event', async ({
  page,
  sim,
  signIn,
}) => {
  test.setTimeout(60_000);
  await signIn(page);
  await page.goto(`${sim.url}/#/signals`);
  const open = 9 + stormSignals;
  // A short storm first, so the rows of the storm's signals are there before memory is measured
  // and what is left to compare is what the long one keeps.
  await sim.control('storm', { rate, seconds: 1, signals: stormSignals });
  await expect(page.getByTestId('signal-badge')).toHaveText(`${open} signals`);
  await expect(page.getByTestId('open-count')).toHaveText(String(open));
  await page.waitForLoadState('networkidle');
  const heapBefore = await heapAfterCollection(page);

  const starts: Record<string, number[]> = { '/api/v1/dashboard/summary': [], '/api/v1/signals': [] };
  page.on('request', (request) => {
    const { pathname } = new URL(request.url());
    if (request.method() === 'GET') starts[pathname]?.push(Date.now());
  });

  const reply = await sim.control('storm', { rate, seconds, signals: stormSignals });
  expect(await reply.json()).toMatchObject({ events: rate * seconds });

  // The burst is over once the server holds every occurrence.
  const total = async () => {
    const response = await fetch(`${sim.url}/api/v1/signals?limit=200`, {
      headers: { Authorization: `Bearer ${sim.token}` },
    });
    const { items } = (await response.json()) as { items: Array<{ id: string; occurrence_count: number }> };
    return items.filter((s) => s.id.startsWith('sig_storm_')).reduce((sum, s) => sum + s.occurrence_count, 0);
  };
  await expect.poll(total, { timeout: seconds * 1000 + 10_000, intervals: [100] }).toBe(rate * (seconds + 1));
  const burstEnd = Date.now();

  // The last event is never lost: the final figures show up soon after the burst.
  await expect(page.getByTestId('signal-badge')).toHaveText(`${open} signals`, { timeout: 2_000 });
  await expect(page.getByTestId('open-count')).toHaveText(String(open), { timeout: 2_000 });
  const perSignal = String((rate * (seconds + 1)) / stormSignals);
  await expect(
    page.locator('[data-testid="signal"][data-id="sig_storm_0"] [data-column="occurrences"]'),
  ).toHaveText(perSignal, { timeout: 2_000 });
  const shownAfter = Date.now() - burstEnd;
  expect(shownAfter).toBeLessThanOrEqual(2_000);

  for (const [path, list] of Object.entries(starts)) {
    expect(list.length, `${path} was loaded during the storm`).toBeGreaterThan(2);
    expect(busiestSecond(list), `${path} loads in the busiest second`).toBeLessThanOrEqual(2);
  }

  const heapAfter = await heapAfterCollection(page);
  const figures = Object.entries(starts).map(
    ([path, list]) => `${path} ${list.length} loads, at most ${busiestSecond(list)} in a second`,
  );
  console.log(
    `storm: ${figures.join('; ')}; final figures ${shownAfter} ms after the burst; ` +
      `heap ${(heapBefore / 2 ** 20).toFixed(1)} → ${(heapAfter / 2 ** 20).toFixed(1)} MiB`,
  );
  expect(heapAfter / heapBefore).toBeLessThan(1.1);
});
