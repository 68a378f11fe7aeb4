// A long Markdown reply streamed at full speed from halvo-sim into the real chat view, in headless
// Chromium: the longest main-thread task and the total scripting time while it streams, for two
// sizes, with the streamed renderer and with whole re-rendering on every delta beside it.
import { spawn, type ChildProcess } from "node:child_process";
import { execFileSync } from "node:child_process";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { svelte } from "@sveltejs/vite-plugin-svelte";
import tailwindcss from "@tailwindcss/vite";
import { chromium, type Browser } from "playwright-core";
import { build, type Plugin } from "vite";

const here = path.dirname(new URL(import.meta.url).pathname);
const frontend = path.resolve(here, "../../frontend");
const simBinary =
  process.env.HALVO_SIM ?? path.resolve(here, "../../build/bin/halvo-sim");
const token = "bench-token";
// CHAT_STREAM_SIZES="50000:5000,100000:10000" (bytes:deltas) picks the replies.
const sizes: Array<[number, number]> = (
  process.env.CHAT_STREAM_SIZES ?? "50000:5000,100000:10000"
)
  .split(",")
  .map((size) => size.split(":").map(Number) as [number, number]);
const rounds = Number(process.env.CHAT_STREAM_ROUNDS ?? 3);
// Whole re-rendering costs a quarter of an hour at 50 KB and an hour at 100 KB: one round unless
// asked otherwise; 0 skips it.
const wholeRounds = Number(process.env.CHAT_STREAM_WHOLE_ROUNDS ?? 1);

function chromiumPath(): string {
  if (process.env.HALVO_CHROMIUM) return process.env.HALVO_CHROMIUM;
  return execFileSync(
    "sh",
    ["-c", "command -v chromium || command -v chromium-browser"],
    { encoding: "utf8" },
  ).trim();
}

// The console as shipped, or with whole re-rendering standing in for the streamed renderer.
async function buildConsole(outDir: string, whole: boolean): Promise<void> {
  const standIn: Plugin = {
    name: "bench-whole-rendering",
    enforce: "pre",
    resolveId(source, importer) {
      if (
        whole &&
        source === "./stream" &&
        importer?.endsWith("/ui/markdown/StreamingMarkdown.svelte")
      )
        return path.join(here, "wholeOnEveryDelta.ts");
      return null;
    },
  };
  await build({
    configFile: false,
    root: frontend,
    logLevel: "error",
    plugins: [standIn, tailwindcss(), svelte()],
    build: { outDir, emptyOutDir: true },
  });
}

async function startSim(
  consoleDir: string,
): Promise<{ url: string; proc: ChildProcess }> {
  const proc = spawn(
    simBinary,
    [
      "--listen",
      "127.0.0.1:0",
      "--token",
      token,
      "--control",
      "--pace",
      "0",
      "--console",
      consoleDir,
    ],
    { stdio: ["ignore", "pipe", "inherit"] },
  );
  const url = await new Promise<string>((resolve, reject) => {
    let out = "";
    proc.stdout!.on("data", (chunk) => {
      out += chunk;
      const found = /listening on (http:\/\/\S+)/.exec(out);
      if (found) resolve(found[1]!);
    });
    proc.once("exit", () => reject(new Error(`halvo-sim ended: ${out}`)));
  });
  return { url, proc };
}

interface TraceEvent {
  name: string;
  ph: string;
  pid: number;
  tid: number;
  ts: number;
  dur?: number;
  args?: { name?: string; data?: { url?: string; requestId?: string } };
}

interface Figures {
  // From the operator's Enter to the end of the reply, and from the reply's first bytes on.
  longestTask: number;
  longestStreaming: number;
  scripting: number;
  wall: number;
}

// When the chat request's answer began to arrive.
function replyStart(events: TraceEvent[]): number {
  const sent = events.find(
    (e) =>
      e.name === "ResourceSendRequest" &&
      e.args?.data?.url?.endsWith("/agent/chat"),
  );
  const answer = events.find(
    (e) =>
      e.name === "ResourceReceiveResponse" &&
      e.args?.data?.requestId === sent?.args?.data?.requestId,
  );
  return answer?.ts ?? 0;
}

// What the performance panel counts as scripting: the self time of these events and of the ones
// nested in them, but not of the parsing, style and layout work that script sets off.
const scriptEvents = new Set([
  "EvaluateScript",
  "v8.evaluateModule",
  "FunctionCall",
  "TimerFire",
  "EventDispatch",
  "FireAnimationFrame",
  "FireIdleCallback",
  "RunMicrotasks",
  "v8.run",
  "V8.Execute",
  "MinorGC",
  "MajorGC",
  "V8.GCScavenger",
  "V8.GCFinalizeMC",
  "v8.compile",
  "v8.compileModule",
]);

// The longest tasks and the scripting time of the busiest renderer main thread in a trace.
function figuresOf(events: TraceEvent[]): Omit<Figures, "wall"> {
  const streamed = replyStart(events);
  const mains = new Set(
    events
      .filter(
        (e) => e.name === "thread_name" && e.args?.name === "CrRendererMain",
      )
      .map((e) => `${e.pid}:${e.tid}`),
  );
  const byThread = new Map<string, TraceEvent[]>();
  for (const e of events) {
    const thread = `${e.pid}:${e.tid}`;
    if (e.ph !== "X" || !mains.has(thread)) continue;
    (byThread.get(thread) ?? byThread.set(thread, []).get(thread)!).push(e);
  }
  let best = {
    busy: -1,
    longestTask: NaN,
    longestStreaming: NaN,
    scripting: NaN,
  };
  for (const list of byThread.values()) {
    list.sort((a, b) => a.ts - b.ts || (b.dur ?? 0) - (a.dur ?? 0));
    let busy = 0;
    let longest = 0;
    let longestStreaming = 0;
    let scripting = 0;
    // Self time: each event's duration less that of the events directly inside it.
    const stack: Array<{ event: TraceEvent; end: number; inner: number }> = [];
    const close = (until: number) => {
      while (stack.length && stack[stack.length - 1]!.end <= until) {
        const done = stack.pop()!;
        const self = (done.event.dur ?? 0) - done.inner;
        if (scriptEvents.has(done.event.name)) scripting += self;
      }
    };
    for (const e of list) {
      close(e.ts);
      const dur = e.dur ?? 0;
      if (e.name === "RunTask") {
        busy += dur;
        longest = Math.max(longest, dur);
        if (e.ts >= streamed)
          longestStreaming = Math.max(longestStreaming, dur);
      }
      if (stack.length) stack[stack.length - 1]!.inner += dur;
      stack.push({ event: e, end: e.ts + dur, inner: 0 });
    }
    close(Infinity);
    if (busy > best.busy)
      best = {
        busy,
        longestTask: longest / 1000,
        longestStreaming: longestStreaming / 1000,
        scripting: scripting / 1000,
      };
  }
  const { busy: _, ...figures } = best;
  return figures;
}

async function measure(
  browser: Browser,
  url: string,
  bytes: number,
  deltas: number,
): Promise<Figures> {
  const context = await browser.newContext({
    viewport: { width: 1400, height: 900 },
  });
  const page = await context.newPage();
  await page.addInitScript((value) => {
    localStorage.setItem("halvo_token", value);
    localStorage.setItem("halvo_api_url", "");
  }, token);
  await page.goto(`${url}/#/chat`);
  await page.getByRole("heading", { name: "Velis" }).waitFor();
  await fetch(`${url}/__control/chat/markdown`, {
    method: "POST",
    headers: { "Content-Type": "application/json" },
    body: JSON.stringify({ bytes, deltas }),
  });

  const cdp = await context.newCDPSession(page);
  const events: TraceEvent[] = [];
  cdp.on("Tracing.dataCollected", ({ value }) =>
    events.push(...(value as TraceEvent[])),
  );
  const traced = new Promise<void>((resolve) =>
    cdp.once("Tracing.tracingComplete", () => resolve()),
  );
  await cdp.send("Tracing.start", {
    categories: "devtools.timeline,disabled-by-default-devtools.timeline,v8",
    transferMode: "ReportEvents",
  });
  const started = performance.now();
  await page.getByLabel("Message to Velis").fill("write the long report");
  await page.getByLabel("Message to Velis").press("Enter");
  await page
    .locator('[data-testid="assistant-message"][aria-busy="false"]')
    .waitFor({ timeout: 3_600_000 });
  // The last frame's render, if one is still pending.
  await page.evaluate(
    () =>
      new Promise((resolve) =>
        requestAnimationFrame(() => setTimeout(resolve, 0)),
      ),
  );
  const wall = performance.now() - started;
  await cdp.send("Tracing.end");
  await traced;
  await context.close();
  return { ...figuresOf(events), wall };
}

const median = (values: number[]) =>
  [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)]!;

async function main(): Promise<void> {
  const work = mkdtempSync(path.join(tmpdir(), "halvo-chat-stream-"));
  const browser = await chromium.launch({
    executablePath: chromiumPath(),
    args: ["--disable-gpu"],
  });
  try {
    console.log(
      "chat-stream: a Markdown reply streamed at full speed into the chat view (headless Chromium)",
    );
    console.log(
      `median of ${rounds} rounds (whole re-rendering: ${wholeRounds}); the longest main-thread task and the scripting time while it streams\n`,
    );
    console.log(
      "renderer   reply           longest task  (once streaming)   scripting      wall",
    );
    const row = (name: string, reply: string, f: Figures) =>
      console.log(
        `${name.padEnd(10)} ${reply.padEnd(15)} ${f.longestTask.toFixed(1).padStart(9)} ms ${f.longestStreaming.toFixed(1).padStart(12)} ms ${f.scripting.toFixed(0).padStart(8)} ms ${(f.wall / 1000).toFixed(2).padStart(8)} s`,
      );
    for (const whole of wholeRounds > 0 ? [false, true] : [false]) {
      const dir = path.join(work, whole ? "whole" : "streamed");
      await buildConsole(dir, whole);
      const sim = await startSim(dir);
      try {
        const results: Figures[] = [];
        for (const [bytes, deltas] of sizes) {
          const runs: Figures[] = [];
          for (let round = 0; round < (whole ? wholeRounds : rounds); round++)
            runs.push(await measure(browser, sim.url, bytes, deltas));
          const pick = (key: keyof Figures) => median(runs.map((r) => r[key]));
          const figures: Figures = {
            longestTask: pick("longestTask"),
            longestStreaming: pick("longestStreaming"),
            scripting: pick("scripting"),
            wall: pick("wall"),
          };
          results.push(figures);
          row(
            whole ? "whole" : "streamed",
            `${bytes / 1000} KB / ${deltas}`,
            figures,
          );
        }
        // Each figure of the last reply over the first's: 2 means cost linear in the length.
        if (results.length > 1) {
          const [first, last] = [results[0]!, results[results.length - 1]!];
          const ratio = (key: keyof Figures) => ({
            [key]: last[key] / first[key],
          });
          const ratios = {
            ...ratio("longestTask"),
            ...ratio("longestStreaming"),
            ...ratio("scripting"),
            ...ratio("wall"),
          } as unknown as Figures;
          console.log(
            `${"".padEnd(10)} ${"ratio".padEnd(15)} ${ratios.longestTask.toFixed(2).padStart(12)} ${ratios.longestStreaming.toFixed(2).padStart(15)} ${ratios.scripting.toFixed(2).padStart(11)} ${ratios.wall.toFixed(2).padStart(10)}`,
          );
        }
      } finally {
        sim.proc.kill("SIGTERM");
      }
    }
    console.log(
      "\ntarget for the streamed renderer: no task over 50 ms at 50 KB, scripting ratio at most 2.2",
    );
  } finally {
    await browser.close();
    rmSync(work, { recursive: true, force: true });
  }
}

await main();
