// Frames per second of the explorer's graph in headless Chromium, while the force layout runs and
// while the operator pans, on generated graphs that halvo-sim serves. The console's drawing is
// measured beside the techniques it was chosen over, in the same run and on the same graphs.
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium, type Page } from 'playwright-core';
import { chromiumPath } from '../../frontend/e2e/support/browser';
import { Sim } from '../../frontend/e2e/support/sim';

const here = path.dirname(fileURLToPath(import.meta.url));
const pageDir = process.env.GRAPH_BENCH_OUT ?? path.join(here, 'dist');
const sizes = [
  { nodes: 1000, edges: 2000 },
  { nodes: 2000, edges: 4000 },
];
const variants = (process.env.GRAPH_BENCH_VARIANTS ?? 'console,canvas,svg-direct,svg-each').split(',');
const panMillis = 2000;

interface Probe {
  ready: boolean;
  settled: boolean;
  ticks: number[];
  draws: number[];
  drawMs: number[];
  k: number;
  nodes: number;
  edges: number;
}

function rate(times: number[]): { fps: number; p95: number } {
  if (times.length < 2) return { fps: 0, p95: 0 };
  const gaps = times
    .slice(1)
    .map((t, i) => t - times[i]!)
    .sort((a, b) => a - b);
  const fps = ((times.length - 1) * 1000) / (times.at(-1)! - times[0]!);
  return { fps, p95: gaps[Math.floor(gaps.length * 0.95)] ?? 0 };
}

async function probeOf(page: Page): Promise<Probe> {
  return page.evaluate(() => (window as unknown as { probe: Probe }).probe);
}

async function measure(page: Page, url: string) {
  await page.goto(url);
  await page.waitForFunction(() => (window as unknown as { probe?: Probe }).probe?.settled, null, {
    timeout: 120_000,
    polling: 200,
  });
  const layout = await probeOf(page);
  // Pan from an empty corner of the drawing, back and forth, for a fixed time.
  await page.mouse.move(12, 12);
  await page.mouse.down();
  const started = Date.now();
  let step = 0;
  while (Date.now() - started < panMillis) {
    step += 1;
    const offset = (step % 200 < 100 ? step % 100 : 100 - (step % 100)) * 4;
    await page.mouse.move(12 + offset, 12 + offset / 2);
  }
  await page.mouse.up();
  const panned = await probeOf(page);
  return {
    layout: rate(layout.ticks),
    ticks: layout.ticks.length,
    pan: rate(panned.draws),
    k: panned.k,
    probe: panned,
  };
}

const sim = await new Sim({ console: false, extraArgs: ['--console', pageDir] }).start();
const browser = await chromium.launch({
  executablePath: chromiumPath(),
  args: ['--disable-gpu', '--no-first-run'],
});
try {
  console.log('graph              technique    layout fps (p95 ms, ticks)   pan fps (p95 ms)   fitted zoom');
  for (const size of sizes) {
    await sim.control('graph', { generate: size });
    for (const variant of variants) {
      const context = await browser.newContext({ viewport: { width: 1400, height: 900 } });
      await context.addInitScript((token) => {
        localStorage.setItem('halvo_token', token);
        localStorage.setItem('halvo_api_url', '');
      }, sim.token);
      const page = await context.newPage();
      try {
        const result = await measure(page, `${sim.url}/?variant=${variant}`);
        const label = `${result.probe.nodes} nodes/${result.probe.edges} edges`.padEnd(19);
        console.log(
          `${label}${variant.padEnd(13)}` +
            `${result.layout.fps.toFixed(1).padStart(6)} (${result.layout.p95.toFixed(1)}, ${result.ticks})`.padEnd(
              29,
            ) +
            `${result.pan.fps.toFixed(1).padStart(6)} (${result.pan.p95.toFixed(1)})`.padEnd(19) +
            `${Math.round(result.k * 100)}%  draw ${(result.probe.drawMs.reduce((a, b) => a + b, 0) / result.probe.drawMs.length).toFixed(1)} ms`,
        );
      } catch (error) {
        console.log(`${size.nodes} nodes ${variant}: failed: ${(error as Error).message.split('\n')[0]}`);
      } finally {
        await context.close();
      }
    }
  }
} finally {
  await browser.close();
  await sim.stop();
}
