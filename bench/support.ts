// What the browser benchmarks share: Chromium from the console's packages, a page signed in to
// halvo-sim before the console loads, the page's longest main-thread task, and a run's median.
import { createRequire } from "node:module";
import path from "node:path";
import { fileURLToPath, pathToFileURL } from "node:url";
import type { Browser, Page } from "playwright-core";
import { chromiumPath } from "../frontend/e2e/support/browser";

const here = path.dirname(fileURLToPath(import.meta.url));
const require = createRequire(path.join(here, "../frontend/package.json"));
const { chromium } = await import(
  pathToFileURL(require.resolve("playwright-core")).href
);

export function launchChromium(): Promise<Browser> {
  return chromium.launch({
    executablePath: chromiumPath(),
    args: ["--disable-gpu", "--no-first-run"],
  });
}

export function median(values: number[]): number {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)] ?? NaN;
}

// Long tasks of the page since the last reading, kept by an observer installed before load.
function watchTasks(): void {
  const w = window as unknown as { longest: number };
  w.longest = 0;
  new PerformanceObserver((list) => {
    for (const entry of list.getEntries())
      w.longest = Math.max(w.longest, entry.duration);
  }).observe({ type: "longtask", buffered: true });
}

// A page with storage of its own at 1400 × 900, signed in with `token` (and `storage` set), its
// long tasks watched.
export async function signedInPage(
  browser: Browser,
  token: string,
  storage: Record<string, string> = {},
): Promise<Page> {
  const context = await browser.newContext({
    viewport: { width: 1400, height: 900 },
  });
  await context.addInitScript(
    ({ token, storage }) => {
      localStorage.setItem("halvo_token", token);
      localStorage.setItem("halvo_api_url", "");
      for (const [key, value] of Object.entries(storage))
        localStorage.setItem(key, value);
    },
    { token, storage },
  );
  await context.addInitScript(watchTasks);
  return context.newPage();
}

// The longest task since the last reading (or since load); the reading starts a new one unless
// `reset` is false.
export function longestTask(page: Page, reset = true): Promise<number> {
  return page.evaluate((again) => {
    const w = window as unknown as { longest: number };
    const value = w.longest;
    if (again) w.longest = 0;
    return value;
  }, reset);
}
