// Measures what the shell's processes cost at rest in four places: CPU time
// (user + system, from /proc) of the shell and every process under it, over a
// fixed span, as a share of one core.
import { readFileSync, readdirSync } from 'node:fs';

import { Shell, makeProfile, sleep, waitFor } from '../../desktop/tests/e2e/harness.mjs';
import { startSim } from '../../desktop/tests/e2e/sim.mjs';

const seconds = Number(process.argv[2] ?? 10);
const connectOnly = process.argv[3] === 'connect';
const ticksPerSecond = 100; // USER_HZ on Linux
// Long enough for the first loads, the fonts and the first frames to be done.
// A view is at rest once its entry motion is over (the empty session graph fades once, for up to 3.4 s).
const settle = Number(process.env.HALVO_IDLE_SETTLE ?? 4000);

function children() {
  const map = new Map();
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = readFileSync(`/proc/${entry}/stat`, 'utf8');
      const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
      const name = stat.slice(stat.indexOf('(') + 1, stat.lastIndexOf(')'));
      map.set(Number(entry), { name, parent: Number(fields[1]), ticks: Number(fields[11]) + Number(fields[12]) });
    } catch {
      // gone meanwhile
    }
  }
  return map;
}

// CPU ticks of `pid` and all its descendants, by process.
function treeTicks(pid) {
  const all = children();
  const out = new Map();
  const walk = (p) => {
    const info = all.get(p);
    if (!info) return;
    out.set(p, info);
    for (const [child, c] of all) if (c.parent === p) walk(child);
  };
  walk(pid);
  return out;
}

// Ticks spent over the span by the processes alive at its end (a process that
// started meanwhile counts from zero).
async function share(pid) {
  const before = treeTicks(pid);
  await sleep(seconds * 1000);
  const after = treeTicks(pid);
  let ticks = 0;
  const byName = {};
  for (const [p, info] of after) {
    const spent = info.ticks - (before.get(p)?.ticks ?? 0);
    ticks += spent;
    byName[info.name] = (byName[info.name] ?? 0) + spent;
  }
  const parts = Object.entries(byName)
    .filter(([, t]) => t > 0)
    .map(([name, t]) => `${name} ${((t / ticksPerSecond / seconds) * 100).toFixed(1)}`);
  return { value: ticks / ticksPerSecond / seconds, parts };
}

const sim = await startSim('bench-token', ['--pace', '0']);
const results = [];
const note = (place, { value, parts }) => {
  results.push([place, value]);
  const detail = parts.length ? `   (${parts.join(', ')})` : '';
  console.log(`  ${place.padEnd(28)} ${(value * 100).toFixed(1).padStart(6)} % of one core${detail}`);
};
console.log(`idle CPU of the shell's processes over ${seconds} s (compositing on, Xvfb 1600x1000)`);
try {
  {
    const profile = makeProfile();
    const shell = await Shell.start({ profile });
    try {
      await shell.waitForPage();
      await waitFor(() => shell.value('return !!document.getElementById("server-url")'), { what: 'the connect screen' });
      // "software" holds motion at rest still; HALVO_COMPOSITING=gpu measures the moving look here.
      console.log(`  the shell composites on: ${await shell.value('return window.halvo.compositing')}`);
      await sleep(settle);
      note('connect screen', await share(shell.pid));
    } finally {
      await shell.stop();
      profile.remove();
    }
  }
  if (!connectOnly) {
    const profile = makeProfile();
    const shell = await Shell.start({
      profile,
      env: { HALVO_DEMO_API_URL: sim.url, HALVO_DEMO_TOKEN: sim.token },
    });
    try {
      await shell.waitForPage();
      const shown = (id) =>
        waitFor(() => shell.value(`return document.querySelector('[data-testid="frame-content"]')?.dataset.content`).then((v) => v === id), {
          what: `the ${id} view`,
        });
      await shell.value('location.hash = "#/overview"');
      await shown('overview');
      await sleep(settle);
      note('overview', await share(shell.pid));
      await shell.value('location.hash = "#/chat"');
      await shown('chat');
      await sleep(settle);
      note('chat view', await share(shell.pid));
      await shell.closeWindow();
      await sleep(settle);
      note('window closed to the tray', await share(shell.pid));
    } finally {
      await shell.stop();
      profile.remove();
    }
  }
} finally {
  sim.stop();
}
