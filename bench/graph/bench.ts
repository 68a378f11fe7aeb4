// Frames per second of the explorer's graph in headless Chromium, while the force layout runs and
// while the operator pans, on graphs that halvo-sim generates. The console itself (#/kb) is
// measured first; then, in a page of the benchmark's own with a box of the same size, the
// console's graph component beside two SVG techniques it was chosen over: the plain one, where
// the framework re-renders every node and edge on each tick, and one that writes the moved
// attributes by hand.
import path from "node:path";
import { fileURLToPath } from "node:url";
import { chromium, type Browser, type Page } from "playwright-core";
import { chromiumPath } from "../../frontend/e2e/support/browser";
import { Sim } from "../../frontend/e2e/support/sim";

const here = path.dirname(fileURLToPath(import.meta.url));
const pageDir = process.env.GRAPH_BENCH_OUT ?? path.join(here, "dist");
const sizes = [
  { nodes: 1000, edges: 2000 },
  { nodes: 2000, edges: 4000 },
];
const techniques = (
  process.env.GRAPH_BENCH_TECHNIQUES ?? "console,canvas,svg-direct,svg-each"
).split(",");
const panMillis = 2000;
// Each figure is the median of this many runs: the machine may be busy with other work.
const repeats = Number(process.env.GRAPH_BENCH_REPEAT ?? 3);
const plainLimit = 12_000;

interface Recorder {
  frames: number[];
  running?: number;
  settled?: number;
}

// Counts animation frames from the start of the page and notes when the layout starts and rests.
function record(): void {
  const recorder: Recorder = { frames: [] };
  (window as unknown as { recorder: Recorder }).recorder = recorder;
  const loop = () => {
    recorder.frames.push(performance.now());
    requestAnimationFrame(loop);
  };
  requestAnimationFrame(loop);
  new MutationObserver((changes) => {
    for (const change of changes) {
      const value = (change.target as Element).getAttribute("data-layout");
      if (value === "running" && recorder.running === undefined)
        recorder.running = performance.now();
      if (value === "settled") recorder.settled = performance.now();
    }
  }).observe(document, {
    subtree: true,
    attributes: true,
    attributeFilter: ["data-layout"],
  });
}

interface Rate {
  fps: number;
  p95: number;
  seconds: number;
}

function rate(frames: number[], from: number, to: number): Rate {
  const inside = frames.filter((t) => t >= from && t <= to);
  if (inside.length < 2) return { fps: 0, p95: 0, seconds: (to - from) / 1000 };
  const gaps = inside
    .slice(1)
    .map((t, i) => t - inside[i]!)
    .sort((a, b) => a - b);
  return {
    fps: ((inside.length - 1) * 1000) / (inside.at(-1)! - inside[0]!),
    p95: gaps[Math.min(gaps.length - 1, Math.floor(gaps.length * 0.95))]!,
    seconds: (to - from) / 1000,
  };
}

function median(rates: Rate[]): Rate {
  const sorted = [...rates].sort((a, b) => a.fps - b.fps);
  return sorted[Math.floor(sorted.length / 2)]!;
}

async function measure(
  page: Page,
  url: string,
): Promise<{ layout: Rate; pan: Rate; moved: boolean }> {
  await page.goto(url);
  const graph = page.getByRole("application", { name: "Entity graph" });
  await graph
    .and(page.locator('[data-layout="settled"]'))
    .waitFor({ timeout: 180_000 });
  const box = (await graph.boundingBox())!;
  const layoutDone = await page.evaluate(
    () => (window as unknown as { recorder: Recorder }).recorder,
  );

  // Pan from an empty corner: a real press, then moves at 250 Hz, as a fast mouse sends them.
  const start = { x: box.x + 14, y: box.y + 14 };
  const before = await graph.screenshot();
  await page.mouse.move(start.x, start.y);
  await page.mouse.down();
  const window = await page.evaluate(
    ({ start, millis }) =>
      new Promise<[number, number]>((done) => {
        const target = document.elementFromPoint(start.x, start.y)!;
        const began = performance.now();
        const timer = setInterval(() => {
          const t = performance.now() - began;
          const swing = Math.sin((t / 1000) * Math.PI) * 160;
          target.dispatchEvent(
            new PointerEvent("pointermove", {
              bubbles: true,
              pointerId: 1,
              pointerType: "mouse",
              isPrimary: true,
              buttons: 1,
              clientX: start.x + 160 + swing,
              clientY: start.y + 90 + swing / 2,
            }),
          );
          if (t >= millis) {
            clearInterval(timer);
            done([began, performance.now()]);
          }
        }, 4);
      }),
    { start, millis: panMillis },
  );
  const after = await graph.screenshot();
  await page.mouse.up();
  const frames = await page.evaluate(
    () => (window as unknown as { recorder: Recorder }).recorder.frames,
  );
  return {
    layout: rate(
      layoutDone.frames,
      layoutDone.running ?? 0,
      layoutDone.settled ?? 0,
    ),
    pan: rate(frames, window[0], window[1]),
    moved: !before.equals(after),
  };
}

async function run(browser: Browser, sim: Sim, url: string) {
  const context = await browser.newContext({
    viewport: { width: 1400, height: 900 },
  });
  await context.addInitScript((token) => {
    localStorage.setItem("halvo_token", token);
    localStorage.setItem("halvo_api_url", "");
  }, sim.token);
  await context.addInitScript(record);
  try {
    return await measure(await context.newPage(), url);
  } finally {
    await context.close();
  }
}

const consoleSim = await new Sim().start();
const pageSim = await new Sim({
  console: false,
  extraArgs: ["--console", pageDir],
}).start();
const browser = await chromium.launch({
  executablePath: chromiumPath(),
  args: ["--disable-gpu", "--no-first-run", "--disable-background-networking"],
});
const f = (value: number) => value.toFixed(1).padStart(5);
try {
  console.log(
    `median of ${repeats} runs; the SVG techniques' layouts are cut off after ${plainLimit / 1000} s`,
  );
  console.log(
    "graph         technique   layout: fps  p95 ms  seconds   pan: fps  p95 ms",
  );
  for (const size of sizes) {
    await consoleSim.control("graph", { generate: size });
    await pageSim.control("graph", { generate: size });
    for (const technique of techniques) {
      const label =
        `${size.nodes}/${size.edges}`.padEnd(14) + technique.padEnd(12);
      try {
        const results = [];
        for (let i = 0; i < repeats; i++)
          results.push(
            technique === "console"
              ? await run(browser, consoleSim, `${consoleSim.url}/#/kb`)
              : await run(
                  browser,
                  pageSim,
                  `${pageSim.url}/?variant=${technique}&limit=${plainLimit}`,
                ),
          );
        const result = { ...results[0]!, moved: results.every((r) => r.moved) };
        const layout = median(results.map((r) => r.layout));
        const pan = median(results.map((r) => r.pan));
        console.log(
          `${label}        ${f(layout.fps)}   ${f(layout.p95)}   ${f(layout.seconds)}     ${f(pan.fps)}   ${f(pan.p95)}` +
            (result.moved ? "" : "   (the pan did not move the picture)"),
        );
      } catch (error) {
        console.log(
          `${label}failed: ${(error as Error).message.split("\n")[0]}`,
        );
      }
    }
  }
} finally {
  await browser.close();
  await consoleSim.stop();
  await pageSim.stop();
}
