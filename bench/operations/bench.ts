// Figures for the operations views, demo fleet beside the large one (see run).
import type { Browser } from "playwright-core";
import { launchChromium, longestTask, median, signedInPage } from "../support";
import { Sim } from "../../frontend/e2e/support/sim";

const repeats = Number(process.env.OPS_BENCH_REPEAT ?? 3);

interface Row {
  fleet: string;
  entityRequests: number;
  entityMs: number;
  signalsMs: number;
  signalRows: number;
  deepMs: number;
  deepTask: number;
  searchKeyMs: number;
  searchTask: number;
  cutTask: number;
}

async function entityPage(
  browser: Browser,
  sim: Sim,
  slug: string,
): Promise<{ requests: number; ms: number }> {
  const page = await signedInPage(browser, sim.token);
  await page.goto(`${sim.url}/#/signals`);
  await page.getByRole("tabpanel").getByTestId("signal").first().waitFor();
  let requests = 0;
  page.on("request", (request) => {
    const path = new URL(request.url()).pathname;
    if (
      path.startsWith("/api/") &&
      !path.endsWith("/events/stream") &&
      path !== "/api/v1/dashboard/summary"
    )
      requests += 1;
  });
  const start = Date.now();
  await page.evaluate(
    (hash) => (window.location.hash = hash),
    `#/entity/${slug}`,
  );
  await page
    .getByTestId("entity-panel")
    .getByRole("heading", { name: slug })
    .waitFor({ timeout: 60_000 });
  const ms = Date.now() - start;
  await page.waitForLoadState("networkidle");
  await page.context().close();
  return { requests, ms };
}

async function signalsView(
  browser: Browser,
  sim: Sim,
): Promise<{ ms: number; rows: number }> {
  const page = await signedInPage(browser, sim.token);
  const start = Date.now();
  await page.goto(`${sim.url}/#/signals`);
  await page.getByRole("tabpanel").getByTestId("signal").first().waitFor();
  const ms = Date.now() - start;
  const rows = await page.getByRole("tabpanel").getByTestId("signal").count();
  await page.context().close();
  return { ms, rows };
}

async function deepAttribute(
  browser: Browser,
  sim: Sim,
  slug: string,
): Promise<{ ms: number; task: number }> {
  let deep: unknown = { leaf: "end" };
  for (let i = 0; i < 400; i++) deep = { [`level_${400 - i}`]: deep };
  await sim.control("entity", { slug, attributes: { deep } });
  const page = await signedInPage(browser, sim.token);
  await page.goto(`${sim.url}/#/signals`);
  await page.getByRole("tabpanel").getByTestId("signal").first().waitFor();
  await longestTask(page);
  const start = Date.now();
  await page.evaluate(
    (hash) => (window.location.hash = hash),
    `#/entity/${slug}`,
  );
  await page.getByTestId("attribute-json").waitFor({ timeout: 60_000 });
  await page.evaluate(
    () =>
      new Promise((done) => requestAnimationFrame(() => setTimeout(done, 0))),
  );
  const ms = Date.now() - start;
  const task = await longestTask(page);
  await page.context().close();
  return { ms, task };
}

async function graphSearch(
  browser: Browser,
  sim: Sim,
): Promise<{ perKey: number; task: number }> {
  await sim.control("graph", {
    generate: { nodes: 2000, edges: 4000, seed: 7 },
  });
  const page = await signedInPage(browser, sim.token, {
    "halvo-kb-view": "graph",
  });
  await page.goto(`${sim.url}/#/kb`);
  await page.locator('[data-layout="settled"]').waitFor({ timeout: 120_000 });
  await longestTask(page);
  const times: number[] = [];
  for (const ch of "host-1") {
    times.push(
      await page.evaluate(async (key) => {
        const input = document.querySelector<HTMLInputElement>(
          'input[aria-label="Search / highlight"]',
        )!;
        const start = performance.now();
        input.value += key;
        input.dispatchEvent(new Event("input", { bubbles: true }));
        await new Promise((done) =>
          requestAnimationFrame(() => setTimeout(done, 0)),
        );
        return performance.now() - start;
      }, ch),
    );
  }
  const task = await longestTask(page);
  await page.context().close();
  await sim.control("graph", {});
  return { perKey: median(times), task };
}

async function cutGraph(browser: Browser, sim: Sim): Promise<number> {
  await sim.control("graph", {
    generate: { nodes: 20000, edges: 40000, seed: 3 },
  });
  const page = await signedInPage(browser, sim.token, {
    "halvo-kb-view": "graph",
  });
  await page.goto(`${sim.url}/#/signals`);
  await page.getByRole("tabpanel").getByTestId("signal").first().waitFor();
  await longestTask(page);
  await page.evaluate(() => (window.location.hash = "#/kb"));
  await page
    .getByTestId("graph-status")
    .getByText(/truncated/)
    .waitFor({ timeout: 120_000 });
  await page.locator('[data-layout="settled"]').waitFor({ timeout: 120_000 });
  const task = await longestTask(page);
  await page.context().close();
  await sim.control("graph", {});
  return task;
}

async function fleetRow(browser: Browser, fleet: string): Promise<Row> {
  const sim = await new Sim({
    extraArgs: fleet === "large" ? ["--fleet", "large"] : [],
  }).start();
  try {
    // The large fleet repeats the demo's lab over its sites; one host of a far site.
    const slug = fleet === "large" ? "host:web-01-s120" : "host:web-01";
    const entity = [];
    const signals = [];
    const deep = [];
    const search = [];
    const cut = [];
    for (let i = 0; i < repeats; i++) {
      entity.push(await entityPage(browser, sim, slug));
      signals.push(await signalsView(browser, sim));
      deep.push(await deepAttribute(browser, sim, slug));
      search.push(await graphSearch(browser, sim));
      cut.push(await cutGraph(browser, sim));
    }
    return {
      fleet,
      entityRequests: median(entity.map((e) => e.requests)),
      entityMs: median(entity.map((e) => e.ms)),
      signalsMs: median(signals.map((s) => s.ms)),
      signalRows: median(signals.map((s) => s.rows)),
      deepMs: median(deep.map((d) => d.ms)),
      deepTask: median(deep.map((d) => d.task)),
      searchKeyMs: median(search.map((s) => s.perKey)),
      searchTask: median(search.map((s) => s.task)),
      cutTask: median(cut),
    };
  } finally {
    await sim.stop();
  }
}

const browser = await launchChromium();
const rows: Row[] = [];
for (const fleet of (process.env.OPS_BENCH_FLEETS ?? "demo,large").split(","))
  rows.push(await fleetRow(browser, fleet));
await browser.close();

const ms = (n: number) => `${Math.round(n)} ms`;
console.log(`operations views, headless Chromium, medians of ${repeats}`);
console.log(
  [
    "| Fleet | Entity page requests | Entity page | Signals first rows | Signal rows in the page | 400-deep attribute | its longest task | Graph search per key (2,000 nodes) | its longest task | Cut graph (20,000 asked) longest task |",
    "|---|---|---|---|---|---|---|---|---|---|",
    ...rows.map(
      (r) =>
        `| ${r.fleet} | ${r.entityRequests} | ${ms(r.entityMs)} | ${ms(r.signalsMs)} | ${r.signalRows} | ${ms(r.deepMs)} | ${ms(r.deepTask)} | ${ms(r.searchKeyMs)} | ${ms(r.searchTask)} | ${ms(r.cutTask)} |`,
    ),
  ].join("\n"),
);
