// One halvo-sim with a conversation made of scripted replies; the console built in frontend/dist.
import { launchChromium, longestTask, median, signedInPage } from "../support";
import { Sim } from "../../frontend/e2e/support/sim";

const runs = Number(process.argv[2]) || 7;
const replies = Number(process.argv[3]) || 40;
const token = "bench-token";

const sim = await new Sim({ token, extraArgs: ["--pace", "0"] }).start();
const url = sim.url;
const api = (pathname: string, body?: unknown) =>
  fetch(`${url}${pathname}`, {
    method: body === undefined ? "GET" : "POST",
    headers: {
      Authorization: `Bearer ${token}`,
      "Content-Type": "application/json",
    },
    body: body === undefined ? undefined : JSON.stringify(body),
  });

// Five calls a reply, one of each of five cards, with results of the sizes Velis sends.
const rows = (n: number, make: (i: number) => unknown) =>
  Array.from({ length: n }, (_, i) => make(i));
const calls: Array<[string, unknown]> = [
  [
    "get_entity",
    {
      slug: "host:web-01",
      type: "host",
      state: "active",
      health: "healthy",
      ip: "10.0.0.5",
    },
  ],
  [
    "get_health_summary",
    rows(60, (i) => ({
      slug: `host:h-${i}`,
      health: ["healthy", "degraded", "down"][i % 3],
    })),
  ],
  [
    "list_entities",
    rows(40, (i) => ({
      slug: `service:s-${i}`,
      name: `S ${i}`,
      type: "service",
      health: "healthy",
    })),
  ],
  [
    "get_change_history",
    rows(20, (i) => ({
      timestamp: `2026-12-01T10:${String(i).padStart(2, "0")}:00Z`,
      action: "restart",
      tool_name: "ssh",
      success: true,
    })),
  ],
  [
    "get_blast_radius",
    rows(18, (i) => ({ slug: `service:s-${i}`, depth: 1 + (i % 3) })),
  ],
];
// BENCH_TOOLS=list_entities,get_entity measures some cards alone.
const only = process.env.BENCH_TOOLS?.split(",");
if (only)
  calls.splice(
    0,
    calls.length,
    ...calls.filter(([name]) => only.includes(name)),
  );
const script = (n: number) =>
  calls
    .flatMap(
      ([name, result], c) =>
        [
          { type: "tool_use", data: { id: `c${n}-${c}`, name, args: {} } },
          { type: "tool_result", data: { id: `c${n}-${c}`, result } },
        ] as unknown[],
    )
    .concat([{ type: "text_delta", data: `Reply ${n}.` }]);

let session: string | undefined;
for (let n = 0; n < replies; n++) {
  await sim.control("chat", { events: script(n) });
  const reply = await (
    await api("/agent/chat", {
      message: "bench conversation",
      ...(session ? { session_id: session } : {}),
    })
  ).text();
  session ??= JSON.parse(
    reply
      .split("\n")
      .find((l) => l.startsWith("data: "))
      ?.slice(6) ?? "{}",
  ).data;
}

const browser = await launchChromium();

async function measure(cards: boolean) {
  await sim.control("faults/clear");
  if (!cards)
    await sim.control("fault", { path: "/assets/renderers-*", status: 404 });
  const page = await signedInPage(browser, token);
  await page.goto(`${url}/#/chat`);
  await page
    .getByTestId("session-rail")
    .getByRole("button", { name: /bench conversation/ })
    .first()
    .waitFor();
  // The cards' bundle comes after the first frame; wait until it has (or has failed to).
  await page.waitForLoadState("networkidle");
  const open: number[] = [],
    longest: number[] = [];
  for (let r = 0; r < runs; r++) {
    await page.getByRole("button", { name: "New chat" }).click();
    await page.getByRole("heading", { name: "Velis" }).waitFor();
    await longestTask(page);
    const elapsed = await page.evaluate(
      ({
        cards,
        wanted,
        last,
      }: {
        cards: boolean;
        wanted: number;
        last: number;
      }) =>
        new Promise<number>((resolve) => {
          const button = [
            ...document.querySelectorAll('[data-testid="session-rail"] button'),
          ].find((b) =>
            b.textContent?.includes("bench conversation"),
          ) as HTMLButtonElement;
          const start = performance.now();
          button.click();
          // The conversation is a virtual list: it is open once its last reply is drawn whole.
          const selector = `[data-list-index="${last}"] ${cards ? '[data-card-state="filled"]' : '[data-testid="tool-group"]'}`;
          const check = () => {
            if (document.querySelectorAll(selector).length >= wanted) {
              // One more frame: the drawing is on screen, not only in the document.
              requestAnimationFrame(() => {
                const elapsed = performance.now() - start;
                setTimeout(() => resolve(elapsed), 50);
              });
            } else requestAnimationFrame(check);
          };
          check();
        }),
      { cards, wanted: cards ? calls.length : 1, last: replies * 2 - 1 },
    );
    const figure = { elapsed, long: await longestTask(page) };
    open.push(figure.elapsed);
    longest.push(figure.long);
  }
  await page.context().close();
  return { open: median(open), longest: median(longest) };
}

const withCards = await measure(true);
const plain = await measure(false);
await browser.close();
await sim.stop();

const ms = (v: number) => `${v.toFixed(0).padStart(5)} ms`;
console.log(
  `chat cards, headless Chromium, ${replies} stored replies of ${calls.length} tool results, median of ${runs} opens:`,
);
console.log(
  `  cards                    open ${ms(withCards.open)}   longest task ${ms(withCards.longest)}`,
);
console.log(
  `  tool group only (plain)  open ${ms(plain.open)}   longest task ${ms(plain.longest)}`,
);
