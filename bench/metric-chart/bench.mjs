// Drives one page with uPlot from the console's own packages; every figure is measured in the page.
import { createRequire } from 'node:module';
import path from 'node:path';

const require = createRequire(path.join(process.cwd(), 'package.json'));
const { chromium } = require('playwright-core');
const uplot = path.join(path.dirname(require.resolve('uplot')), 'uPlot.iife.min.js');
const runs = Number(process.argv[2]) || 40;

const browser = await chromium.launch({
  executablePath: process.env.CHROMIUM ?? '/usr/bin/chromium',
  args: ['--disable-gpu'],
});
const page = await browser.newPage({ viewport: { width: 1400, height: 900 } });
await page.setContent('<!doctype html><body style="margin:0;background:#0a0a0a"><div id="block" style="width:1100px"></div></body>');
await page.addScriptTag({ path: uplot });

const figures = await page.evaluate(async (runs) => {
  const block = document.getElementById('block');
  const median = (xs) => {
    const s = [...xs].sort((a, b) => a - b);
    return s[Math.floor(s.length / 2)];
  };
  const line = (n) => {
    const x = [], y = [];
    const start = Date.now() / 1000 - n * 60;
    for (let i = 0; i < n; i++) {
      x.push(start + i * 60);
      y.push(40 + 30 * Math.sin(i / 40) + Math.random() * 4);
    }
    return [x, y];
  };
  const options = (width) => ({
    width,
    height: 160,
    legend: { show: false },
    scales: { x: { time: true } },
    axes: [{ stroke: '#8b949e' }, { stroke: '#8b949e', size: 48 }],
    series: [{}, { label: 'cpu_pct', stroke: '#58a6ff', width: 2, points: { show: false } }],
    cursor: { drag: { x: false, y: false, setScale: false } },
  });
  // uPlot draws in a microtask after it is built or resized; a promise after that sees the drawing.
  const drawn = () => new Promise((resolve) => queueMicrotask(() => queueMicrotask(resolve)));
  const out = {};
  for (const n of [1000, 10000]) {
    const data = line(n);
    const build = [], resize = [], rebuild = [];
    for (let r = 0; r < runs; r++) {
      let t = performance.now();
      let chart = new uPlot(options(1100), data, block);
      await drawn();
      build.push(performance.now() - t);

      t = performance.now();
      chart.setSize({ width: r % 2 ? 1100 : 700, height: 160 });
      await drawn();
      resize.push(performance.now() - t);

      t = performance.now();
      chart.destroy();
      chart = new uPlot(options(r % 2 ? 700 : 1100), data, block);
      await drawn();
      rebuild.push(performance.now() - t);
      chart.destroy();
    }
    out[n] = { build: median(build), resize: median(resize), rebuild: median(rebuild) };
  }
  return out;
}, runs);
await browser.close();

const ms = (v) => `${v.toFixed(2).padStart(7)} ms`;
console.log(`metric chart, headless Chromium, median of ${runs} runs (a frame is 16.7 ms):`);
for (const [n, f] of Object.entries(figures)) {
  console.log(`  ${Number(n).toLocaleString('en').padStart(6)} points  first drawing ${ms(f.build)}`);
  console.log(`                 redraw to a new width: resize ${ms(f.resize)}   build again ${ms(f.rebuild)}   (${(f.rebuild / f.resize).toFixed(1)}x)`);
}
