// Feeds the live event store at a steady rate through a stand-in event source and measures how
// long the page's single thread spends on each event: decoding, the 200-entry copy and every
// subscriber looking at the newest entry.
import { performance } from "node:perf_hooks";
import {
  acquireLiveStream,
  liveEvents,
  type LiveEvent,
} from "../../frontend/src/data/live";
import { saveConnection } from "../../frontend/src/data/connection";

const rate = Number(process.env.LIVE_EVENTS_RATE ?? 1000); // events per second
const seconds = Number(process.env.LIVE_EVENTS_SECONDS ?? 10);
const subscriberCount = 5;

class BenchEventSource {
  static readonly CONNECTING = 0;
  static readonly OPEN = 1;
  static readonly CLOSED = 2;
  static current: BenchEventSource | null = null;
  readyState = BenchEventSource.OPEN;
  onopen: (() => void) | null = null;
  onmessage: ((message: { data: string }) => void) | null = null;
  onerror: (() => void) | null = null;
  constructor(readonly url: string) {
    BenchEventSource.current = this;
    queueMicrotask(() => this.onopen?.());
  }
  close() {
    this.readyState = BenchEventSource.CLOSED;
  }
}
(globalThis as { EventSource?: unknown }).EventSource = BenchEventSource;

const types = [
  "signal.raised",
  "execution.running",
  "plan.step.started",
  "entity.touched",
  "health.changed",
  "approval.created",
];
function message(id: number): string {
  const event: LiveEvent = {
    id,
    type: types[id % types.length]!,
    correlation_id: "6f1c2f0e-3a4b-4c5d-8e9f-0a1b2c3d4e5f",
    data: {
      slug: "host:web-01",
      step_id: `step_${id}`,
      seq: id % 7,
      status: "running",
      execution_id: "a3b1c2d4-0000-4000-8000-000000000001",
    },
  };
  return JSON.stringify(event);
}

const seen = new Array<number>(subscriberCount).fill(0);
for (let i = 0; i < subscriberCount; i++) {
  let last = 0;
  liveEvents.subscribe((events) => {
    const newest = events[0];
    if (newest && newest.id > last) {
      last = newest.id;
      if (newest.type.startsWith("signal.") || newest.type === "health.changed")
        seen[i]! += 1;
    }
  });
}

saveConnection({ apiUrl: "http://bench.invalid", token: "bench" });
acquireLiveStream();

const costs: number[] = [];
const total = rate * seconds;
const messages = Array.from({ length: total }, (_, i) => message(i + 1));
const elu0 = performance.eventLoopUtilization();
const start = performance.now();
let sent = 0;

await new Promise<void>((resolve) => {
  // Deliver on a 10 ms beat, as many events as are due, each dispatched on its own like a
  // separate message task.
  const timer = setInterval(() => {
    const due = Math.min(
      total,
      Math.floor(((performance.now() - start) / 1000) * rate),
    );
    while (sent < due) {
      const data = messages[sent]!;
      const t0 = performance.now();
      BenchEventSource.current!.onmessage!({ data });
      costs.push(performance.now() - t0);
      sent += 1;
    }
    if (sent >= total) {
      clearInterval(timer);
      resolve();
    }
  }, 10);
});

const wall = (performance.now() - start) / 1000;
const elu = performance.eventLoopUtilization(elu0);
costs.sort((a, b) => a - b);
const at = (q: number) =>
  costs[Math.min(costs.length - 1, Math.floor(q * costs.length))]!;
const mean = costs.reduce((a, b) => a + b, 0) / costs.length;
const us = (ms: number) => `${(ms * 1000).toFixed(1)} µs`;
const held = (await new Promise<LiveEvent[]>((r) => liveEvents.subscribe(r)()))
  .length;

console.log(
  `live-events: ${sent} events in ${wall.toFixed(2)} s (${(sent / wall).toFixed(0)}/s), ${subscriberCount} subscribers, ${held} held`,
);
console.log(
  `  main-thread time per event: mean ${us(mean)}, p50 ${us(at(0.5))}, p99 ${us(at(0.99))}, max ${us(costs.at(-1)!)}`,
);
console.log(
  `  busy share of wall time: ${(((mean * sent) / (wall * 1000)) * 100).toFixed(2)} %; event loop utilisation ${(elu.utilization * 100).toFixed(2)} %`,
);
console.log(`  subscriber hits (signal/health events): ${seen.join(", ")}`);
console.log(
  `  node ${process.version}; the webview's engine differs, so read these as relative figures`,
);
process.exit(0);
