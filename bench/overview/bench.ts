// Starts halvo-sim on an enlarged demo fleet and measures the overview's backdrop in headless
// Chromium: the layout and the frames in a blank page, then the whole console with the overview
// open, first visible and then behind another tab.
import { mkdtempSync, rmSync } from 'node:fs';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';
import { chromiumPath } from '../../frontend/e2e/support/browser';
import { Sim } from '../../frontend/e2e/support/sim';
import { writeFleet } from './fixture';

const here = path.dirname(fileURLToPath(import.meta.url));
const root = path.resolve(here, '../..');
const frontend = path.join(root, 'frontend');
const require = createRequire(path.join(frontend, 'package.json'));
const { chromium } = await import(pathToFileURL(require.resolve('playwright-core')).href);
const { build } = await import(pathToFileURL(require.resolve('vite')).href);

const total = Number(process.env.OVERVIEW_NODES ?? 600);
const measureSeconds = 5;
const token = 'bench-token';

const data = mkdtempSync(path.join(tmpdir(), 'halvo-overview-bench-'));
const nodes = writeFleet(path.join(root, 'sim/data'), data, total);

const sim = await new Sim({ token, extraArgs: ['--data', data] }).start();
const url = sim.url;

const bundle = await build({
  configFile: false,
  root: frontend,
  logLevel: 'silent',
  build: {
    write: false,
    minify: true,
    lib: {
      entry: path.join(here, 'page.ts'),
      formats: ['iife'],
      name: 'BackdropBench',
    },
  },
});
const code: string = (Array.isArray(bundle) ? bundle[0] : bundle).output[0].code;

const browser = await chromium.launch({
  executablePath: chromiumPath(),
  args: ['--disable-gpu'],
});
const ms = (value: number) => `${value.toFixed(2)} ms`;
try {
  const graph = await (
    await fetch(`${url}/api/v1/graph?depth=3&include=status`, {
      headers: { Authorization: `Bearer ${token}` },
    })
  ).json();

  const blank = await browser.newPage({
    viewport: { width: 1400, height: 900 },
  });
  await blank.addScriptTag({ content: code });
  const layout = await blank.evaluate((g) => (window as any).BackdropBench.layout(g, 7), graph);
  console.log(
    `overview backdrop: ${nodes} entities in the fleet, ${layout.offered} in the graph reply, ${layout.kept} nodes and ${layout.edges} edges kept`,
  );
  console.log(
    `  layout (once per mount): mean ${ms(layout.mean)}, p50 ${ms(layout.p50)}, max ${ms(layout.max)} over 7 runs`,
  );
  for (const ratio of [1, 2]) {
    const frames = await blank.evaluate(
      ([g, r]) => (window as any).BackdropBench.frames(g, 1400, 900, r, 300),
      [graph, ratio] as const,
    );
    for (const [name, f] of Object.entries(frames as Record<string, any>))
      console.log(
        `  frame at 1400x900, pixel ratio ${ratio}, ${name}: mean ${ms(f.mean)}, p99 ${ms(f.p99)}, max ${ms(f.max)}`,
      );
  }
  await blank.close();

  const context = await browser.newContext({
    viewport: { width: 1400, height: 900 },
  });
  await context.addInitScript((t) => {
    localStorage.setItem('halvo_token', t);
    localStorage.setItem('halvo_api_url', '');
    // Counts timer and animation-frame callbacks by the page's visibility when they run.
    const counts: Record<string, number> = {};
    (window as any).__callbacks = counts;
    const wrap = (kind: string, original: (...args: any[]) => number) =>
      function (this: unknown, callback: unknown, ...rest: unknown[]) {
        if (typeof callback !== 'function') return original.call(this, callback, ...rest);
        return original.call(
          this,
          function (this: unknown, ...args: unknown[]) {
            const key = `${document.visibilityState} ${kind}`;
            counts[key] = (counts[key] ?? 0) + 1;
            return callback.apply(this, args);
          },
          ...rest,
        );
      };
    window.setTimeout = wrap('timeout', window.setTimeout) as typeof window.setTimeout;
    window.setInterval = wrap('interval', window.setInterval) as typeof window.setInterval;
    window.requestAnimationFrame = wrap('animation frame', window.requestAnimationFrame);
  }, token);
  const page = await context.newPage();
  await page.goto(`${url}/#/overview`);
  await page.locator('[data-testid="graph-backdrop"][data-nodes="260"]').waitFor();
  await page.waitForTimeout(1000);
  const cdp = await context.newCDPSession(page);
  await cdp.send('Performance.enable');
  const metrics = async () => {
    const { metrics } = await cdp.send('Performance.getMetrics');
    return Object.fromEntries(metrics.map((m: { name: string; value: number }) => [m.name, m.value]));
  };
  const phase = async (label: string) => {
    await page.evaluate(() => {
      const counts = (window as any).__callbacks;
      for (const key of Object.keys(counts)) delete counts[key];
    });
    const before = await metrics();
    await new Promise((r) => setTimeout(r, measureSeconds * 1000));
    const after = await metrics();
    const counts = await page.evaluate(() => ({
      ...(window as any).__callbacks,
    }));
    const per = (name: string) => ((after[name] - before[name]) / measureSeconds) * 1000;
    const visibility = await page.evaluate(() => document.visibilityState);
    const callbacks = Object.entries(counts)
      .map(([k, v]) => `${k} ${v}`)
      .join(', ');
    console.log(
      `  console with the overview ${label} (document ${visibility}): scripting ${ms(per('ScriptDuration'))}/s, all main-thread tasks ${ms(per('TaskDuration'))}/s; callbacks in ${measureSeconds} s: ${callbacks || 'none'}`,
    );
  };
  await phase('visible');
  // Headless Chromium keeps every page visible, so the page is told it is hidden the way a
  // browser tells it: the visibility state and its change event. The browser itself would also
  // stop animation frames, so the hidden figures are an upper bound.
  await page.evaluate(() => {
    Object.defineProperty(document, 'visibilityState', { configurable: true, get: () => 'hidden' });
    Object.defineProperty(document, 'hidden', { configurable: true, get: () => true });
    document.dispatchEvent(new Event('visibilitychange'));
  });
  await phase('hidden');
  console.log(`  chromium ${browser.version()}, software rendering; read the figures as relative ones`);
} finally {
  await browser.close();
  await sim.stop();
  rmSync(data, { recursive: true, force: true });
}
