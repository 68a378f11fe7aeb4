// One halvo-sim per fleet with the console built in frontend/dist; the conversation is opened by
// its address, as a reload or a link would.
import { launchChromium, longestTask, median, signedInPage } from "../support";
import { Sim } from "../../frontend/e2e/support/sim";

const runs = Number(process.argv[2]) || 5;
const seconds = Number(process.argv[3]) || 30;
const token = "bench-token";

interface Figures {
  session: string;
  messages: number;
  first: number;
  firstLongest: number;
  open: number;
  longest: number;
  nodes: number;
  heap: number;
  requests: number;
  byPath: Array<[string, number]>;
}

async function measureFleet(fleet: "demo" | "large"): Promise<Figures> {
  const sim = await new Sim({
    token,
    extraArgs: ["--fleet", fleet, "--pace", "0"],
  }).start();
  const api = async (pathname: string) =>
    (
      await fetch(`${sim.url}${pathname}`, {
        headers: { Authorization: `Bearer ${token}` },
      })
    ).json();
  // The longest conversation the fleet holds.
  const { sessions } = (await api("/agent/sessions")) as {
    sessions: Array<{ id: string }>;
  };
  let session = sessions[0]!.id;
  let messages = 0;
  for (const candidate of sessions) {
    const count = (
      (await api(`/agent/sessions/${candidate.id}`)) as { messages: unknown[] }
    ).messages.length;
    if (count > messages) [session, messages] = [candidate.id, count];
  }

  const browser = await launchChromium();
  const page = await signedInPage(browser, token);
  const cdp = await page.context().newCDPSession(page);
  await cdp.send("Performance.enable");
  // Warm: the console, the chat's chunk and the cards' bundle are in before the first open.
  await page.goto(`${sim.url}/#/chat`);
  await page.getByLabel("Message to Velis").waitFor();
  await page.waitForLoadState("networkidle");

  // Opens the conversation by its address and waits until its last message is drawn, and the
  // frame after it is on screen.
  const openOnce = async () => {
    await longestTask(page);
    const elapsed = await page.evaluate(
      ({ id, last }: { id: string; last: number }) =>
        new Promise<number>((resolve) => {
          const start = performance.now();
          location.hash = `#/chat/${encodeURIComponent(id)}`;
          const check = () => {
            if (document.querySelector(`[data-list-index="${last}"]`)) {
              requestAnimationFrame(() => {
                const elapsed = performance.now() - start;
                setTimeout(() => resolve(elapsed), 300);
              });
            } else requestAnimationFrame(check);
          };
          check();
        }),
      { id: session, last: messages - 1 },
    );
    return { elapsed, long: await longestTask(page) };
  };
  const leave = async () => {
    await page.evaluate(() => (location.hash = "#/chat"));
    await page.getByRole("button", { name: "New chat" }).click();
    await page.getByRole("heading", { name: "Velis" }).waitFor();
  };

  // The first opening: nothing of it known to the page yet. Its requests are counted from then on,
  // while it stays open.
  await sim.control("requests/clear");
  const openedAt = Date.now();
  const first = await openOnce();
  // The task panel, the cards and the graph settle after the first frames.
  await page.waitForTimeout(2_000);
  const nodes = await page.evaluate(
    () => document.getElementsByTagName("*").length,
  );
  const metrics = (await cdp.send("Performance.getMetrics")) as {
    metrics: Array<{ name: string; value: number }>;
  };
  const heap =
    metrics.metrics.find((m) => m.name === "JSHeapUsedSize")?.value ?? 0;
  await page.waitForTimeout(
    Math.max(0, openedAt + seconds * 1000 - Date.now()),
  );
  const recorded = (await (await sim.control("requests")).json()) as Array<{
    method: string;
    path: string;
  }>;
  const byPath = new Map<string, number>();
  for (const request of recorded) {
    const key = `${request.method} ${request.path.replace(/[0-9a-f]{8}-[0-9a-f-]{27}/g, "{id}")}`;
    byPath.set(key, (byPath.get(key) ?? 0) + 1);
  }

  // Opening it again, as the operator moves between conversations.
  const again: Array<{ elapsed: number; long: number }> = [];
  for (let run = 0; run < runs; run++) {
    await leave();
    again.push(await openOnce());
  }
  await browser.close();
  await sim.stop();
  return {
    session,
    messages,
    first: first.elapsed,
    firstLongest: first.long,
    open: median(again.map((r) => r.elapsed)),
    longest: median(again.map((r) => r.long)),
    nodes,
    heap,
    requests: recorded.length,
    byPath: [...byPath].sort((a, b) => b[1] - a[1]),
  };
}

const demo = await measureFleet("demo");
const large = await measureFleet("large");
const ms = (v: number) => `${v.toFixed(0).padStart(6)} ms`;
const mb = (v: number) => `${(v / 1024 / 1024).toFixed(1).padStart(6)} MB`;
console.log(
  `the longest conversation, headless Chromium at 1400 × 900: the first opening, then the median of ${runs} more:`,
);
console.log(
  "                      messages  first open  longest task  then open  longest task  DOM nodes      heap",
);
for (const [name, f] of [
  ["demo", demo],
  ["large", large],
] as const)
  console.log(
    `  ${name.padEnd(6)} ${f.session.slice(0, 12).padEnd(12)} ${String(f.messages).padStart(5)}   ${ms(f.first)}     ${ms(f.firstLongest)}  ${ms(f.open)}     ${ms(f.longest)} ${String(f.nodes).padStart(10)}  ${mb(f.heap)}`,
  );
console.log(`requests in the ${seconds} s from its opening (per minute):`);
for (const [name, f] of [
  ["demo", demo],
  ["large", large],
] as const) {
  console.log(
    `  ${name.padEnd(6)} ${f.requests} (${Math.round((f.requests * 60) / seconds)} a minute)`,
  );
  for (const [key, count] of f.byPath)
    console.log(`           ${String(count).padStart(4)}  ${key}`);
}
