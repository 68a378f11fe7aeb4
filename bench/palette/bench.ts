// Keystroke to frame in the palette. A keydown in the palette's field is timed from the event to
// the end of the next frame (a task queued from that frame's animation callback runs once it is
// drawn), so the figure holds the search, the page's update, layout and paint. The console is
// measured first against halvo-sim's demo fleet and its large one (about 12,000 entities, of which
// the palette's list holds the first 200 of each type, 5,000 open signals, 500 pending approvals),
// with the lists loaded as it does; then the palette component and the plain way in a page of
// their own over a made-up list of 5,000 entities.
import path from "node:path";
import { chromium, type Browser, type Page } from "playwright-core";
import { chromiumPath } from "../../frontend/e2e/support/browser";
import { writeFleet } from "../../frontend/e2e/support/fleet";
import { Sim } from "../../frontend/e2e/support/sim";
import { bigFleet } from "./fleet";

const out = process.env.PALETTE_BENCH_OUT!;
const repeats = Number(process.env.PALETTE_BENCH_REPEAT ?? 3);
const queries = [
  "web",
  "lxc media",
  "hv-07",
  "dataset:backup",
  "Cam 12 on",
  "zzzz",
  "a",
  "certificate wiki 12",
];
// In the console the palette also finds signals and approvals, acts on them after a verb, and
// offers a typed slug.
const consoleQueries = [
  ...queries,
  "ack web",
  "approve nginx",
  "host:web-01-s120",
];
const FRAME = 1000 / 60;
// The view the palette opens over (PALETTE_BENCH_VIEW): the overview, where the console starts.
const view = process.env.PALETTE_BENCH_VIEW ?? "overview";

interface Keystroke {
  key: string;
  // The field's text once the key is in.
  text: string;
  // The key's handlers, the search and the page's update.
  script: number;
  // Style, layout and paint of the frame that shows it.
  render: number;
  // From the event to that frame drawn, waiting for the frame included.
  drawn: number;
}

// The key's own work is timed from its keydown to the end of its input event, when the handlers,
// the search and the page's update (run as the event's microtasks) are done; a frame's style,
// layout and paint from its animation callback to a task queued there, which runs once it is drawn.
function recorder(): void {
  const w = window as unknown as { keystrokes: Keystroke[] };
  w.keystrokes = [];
  let pending: {
    key: string;
    text: string;
    start: number;
    stamp: number;
    script: number;
  } | null = null;
  addEventListener(
    "keydown",
    (event) => {
      if (!(event.target as Element | null)?.matches?.('[role="combobox"]'))
        return;
      const current = {
        key: event.key,
        text: "",
        start: performance.now(),
        stamp: event.timeStamp,
        script: 0,
      };
      pending = current;
      requestAnimationFrame(() => {
        const frame = performance.now();
        const drawn = new MessageChannel();
        drawn.port1.onmessage = () => {
          const end = performance.now();
          w.keystrokes.push({
            key: current.key,
            text: current.text,
            script: current.script,
            render: end - frame,
            drawn: end - current.stamp,
          });
        };
        drawn.port2.postMessage(0);
      });
    },
    true,
  );
  addEventListener("input", (event) => {
    if (!pending) return;
    pending.script = performance.now() - pending.start;
    pending.text = (event.target as HTMLInputElement).value;
    pending = null;
  });
}

async function typeQueries(
  page: Page,
  typed: readonly string[] = queries,
): Promise<Keystroke[]> {
  const field = page.getByRole("combobox", { name: "Search" });
  await field.focus();
  await page.evaluate(
    () => ((window as unknown as { keystrokes: Keystroke[] }).keystrokes = []),
  );
  for (const query of typed) {
    await page.keyboard.type(query, { delay: 80 });
    for (let i = 0; i < query.length; i++)
      await page.keyboard.press("Backspace", { delay: 40 });
    await page.waitForTimeout(100);
  }
  return page.evaluate(
    () => (window as unknown as { keystrokes: Keystroke[] }).keystrokes,
  );
}

async function context(browser: Browser, sim: Sim) {
  const ctx = await browser.newContext({
    viewport: { width: 1400, height: 900 },
  });
  await ctx.addInitScript((token) => {
    localStorage.setItem("halvo_token", token);
    localStorage.setItem("halvo_api_url", "");
  }, sim.token);
  await ctx.addInitScript(recorder);
  return ctx;
}

async function inConsole(
  browser: Browser,
  sim: Sim,
): Promise<{ load: number; keystrokes: Keystroke[] }> {
  const ctx = await context(browser, sim);
  try {
    const page = await ctx.newPage();
    await page.goto(`${sim.url}/#/${view}`);
    await page.getByRole("button", { name: "Toggle Sidebar" }).waitFor();
    // The palette's chunk is fetched once the page is idle; the list only when the palette opens.
    await page.waitForTimeout(500);
    const began = Date.now();
    await page.keyboard.press("Control+k");
    await page.locator('[data-entity-status="ready"]').waitFor();
    const load = Date.now() - began;
    return { load, keystrokes: await typeQueries(page, consoleQueries) };
  } finally {
    await ctx.close();
  }
}

async function inPage(
  browser: Browser,
  sim: Sim,
  variant: string,
): Promise<Keystroke[]> {
  const ctx = await context(browser, sim);
  try {
    const page = await ctx.newPage();
    await page.goto(`${sim.url}/?variant=${variant}`);
    await page.locator("body[data-entities]").waitFor();
    return await typeQueries(page);
  } finally {
    await ctx.close();
  }
}

function quantiles(values: number[]): string {
  const sorted = [...values].sort((a, b) => a - b);
  const at = (q: number) =>
    sorted[Math.min(sorted.length - 1, Math.floor(sorted.length * q))]!;
  return [at(0.5), at(0.95), sorted.at(-1)!]
    .map((v) => v.toFixed(1).padStart(6))
    .join("");
}

function summary(keystrokes: Keystroke[]): string {
  const work = keystrokes.map((k) => k.script + k.render);
  const over = work.filter((v) => v > FRAME).length;
  return (
    `${String(keystrokes.length).padStart(5)}  ${quantiles(work)}  ${String(over).padStart(5)}   ` +
    `${quantiles(keystrokes.map((k) => k.script))}  ${quantiles(keystrokes.map((k) => k.drawn))}`
  );
}

const data = writeFleet(path.join(out, "fleet"), bigFleet());
const demoSim = await new Sim().start();
const largeSim = await new Sim({ extraArgs: ["--fleet", "large"] }).start();
const pageSim = await new Sim({
  console: false,
  extraArgs: ["--data", data, "--console", path.join(out, "page")],
}).start();
const browser = await chromium.launch({
  executablePath: chromiumPath(),
  args: ["--disable-gpu", "--no-first-run", "--disable-background-networking"],
});
try {
  const entities = bigFleet().entities.length;
  console.log(
    `console: ${consoleQueries.length} queries, page of its own: ${queries.length} over ${entities} entities; ` +
      `typed and erased key by key, ${repeats} runs each`,
  );
  console.log(
    `milliseconds, p50 p95 max; one frame is ${FRAME.toFixed(1)} ms. work: the page's script, style,`,
  );
  console.log(
    "layout and paint for the key; script: the handlers, search and update alone; drawn: from the",
  );
  console.log("key to its frame drawn, the wait for the frame included");
  console.log(
    "technique                   keys   work: p50   p95   max  >frame   script: p50  p95   max   drawn: p50  p95   max",
  );
  const loads: Record<string, number[]> = { demo: [], large: [] };
  const worst: Array<[string, Keystroke[]]> = [];
  const inFleet = (fleet: "demo" | "large", sim: Sim) => async () => {
    const result = await inConsole(browser, sim);
    loads[fleet]!.push(result.load);
    return result.keystrokes;
  };
  const rows: Array<[string, () => Promise<Keystroke[]>]> = [
    ["console, demo fleet", inFleet("demo", demoSim)],
    ["console, large fleet", inFleet("large", largeSim)],
    ["palette component", () => inPage(browser, pageSim, "palette")],
    ["plain: pattern, all shown", () => inPage(browser, pageSim, "plain")],
    ["a field alone (the floor)", () => inPage(browser, pageSim, "baseline")],
  ];
  const only = process.env.PALETTE_BENCH_ROWS?.split(";");
  for (const [label, measure] of rows.filter(
    ([label]) => !only || only.some((o) => label.startsWith(o)),
  )) {
    const all: Keystroke[] = [];
    for (let i = 0; i < repeats; i++) all.push(...(await measure()));
    console.log(`${label.padEnd(26)} ${summary(all)}`);
    if (process.env.PALETTE_BENCH_WORST) worst.push([label, all]);
  }
  // PALETTE_BENCH_WORST=N: the N slowest keys of each row, with the text they left in the field and
  // their work as script + render.
  for (const [label, all] of worst) {
    const slow = [...all].sort(
      (a, b) => b.script + b.render - (a.script + a.render),
    );
    const shown = slow.slice(0, Number(process.env.PALETTE_BENCH_WORST));
    const cost = (k: Keystroke) =>
      `${(k.script + k.render).toFixed(1)} (${k.script.toFixed(1)} + ${k.render.toFixed(1)})`;
    console.log(
      `${label}: ${shown.map((k) => `${JSON.stringify(k.text)} ${cost(k)}`).join(", ")}`,
    );
  }
  for (const [fleet, times] of Object.entries(loads)) {
    if (!times.length) continue;
    times.sort((a, b) => a - b);
    console.log(
      `${fleet} fleet: entity list loaded at the first opening, median of ${times.length}: ${times[Math.floor(times.length / 2)]} ms`,
    );
  }
} finally {
  await browser.close();
  await demoSim.stop();
  await largeSim.stop();
  await pageSim.stop();
}
