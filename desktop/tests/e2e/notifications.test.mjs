// Notifications from the real shell to a real notification daemon (dunst) on the file's private
// session bus: what the daemon received (told by dunst itself through a rule's script), its default
// action leading the window to the view, and what the tray shows meanwhile.
import assert from 'node:assert/strict';
import { execFile, spawn } from 'node:child_process';
import { chmodSync, existsSync, readFileSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { promisify } from 'node:util';

import { Shell, makeProfile, privateDisplay, sleep, waitFor } from './harness.mjs';
import { startSim } from './sim.mjs';

const run = promisify(execFile);
const interval = 300;

// dunst with a rule that writes down every notification it shows, one JSON line each.
async function startDunst(folder) {
  const received = path.join(folder, 'received.jsonl');
  const script = path.join(folder, 'record.sh');
  writeFileSync(
    script,
    `#!/bin/sh
printf '{"app":"%s","summary":"%s","body":"%s","urgency":"%s","entry":"%s","icon":"%s","id":%s}\\n' \\
  "$DUNST_APP_NAME" "$DUNST_SUMMARY" "$DUNST_BODY" "$DUNST_URGENCY" "$DUNST_DESKTOP_ENTRY" "$DUNST_ICON_PATH" "$DUNST_ID" >>'${received}'
`,
  );
  chmodSync(script, 0o755);
  const config = path.join(folder, 'dunstrc');
  writeFileSync(config, `[record]\n    appname = "*"\n    script = ${script}\n`);
  await privateDisplay();
  const dunst = spawn('dunst', ['-config', config], { stdio: 'ignore' });
  await waitFor(() => run('dunstctl', ['count', 'displayed']).then(() => true), { what: 'dunst' });
  return {
    received: () => (existsSync(received) ? readFileSync(received, 'utf8').split('\n').filter(Boolean).map((l) => JSON.parse(l)) : []),
    displayed: async () => Number((await run('dunstctl', ['count', 'displayed'])).stdout.trim()),
    stop: () => dunst.kill(),
  };
}

describe('notifications', () => {
  let sim;
  let dunst;
  let shell;
  let tray;
  const profile = makeProfile();
  const watcherPolls = async () =>
    (await sim.control('requests')).filter((r) => r.path === '/api/v1/dashboard/summary' && !r.origin).length;
  // Waits for two more polls of the shell's watcher: whatever it saw has been acted on.
  const twoPolls = async () => {
    const seen = await watcherPolls();
    await waitFor(async () => (await watcherPolls()) >= seen + 2, { what: "two of the watcher's polls" });
  };

  before(async () => {
    sim = await startSim('notify-e2e-token', ['--pace', '0']);
    await sim.control('summary', { approvals_pending: 1 });
    dunst = await startDunst(profile.base);
    shell = await Shell.start({
      profile,
      env: { HALVO_DEMO_API_URL: sim.url, HALVO_DEMO_TOKEN: sim.token, HALVO_TEST_WATCH_INTERVAL_MS: String(interval) },
    });
    await shell.waitForPage();
    tray = await shell.trayItem();
    await twoPolls();
  });
  after(async () => {
    await shell?.stop();
    dunst?.stop();
    sim?.stop();
    profile.remove();
  });

  test('a rise of approvals posts one notification that says so; its default action shows the window on #/ops', async () => {
    await shell.value('location.hash = "#/overview"');
    assert.deepEqual(dunst.received(), [], 'the first poll only sets the baseline');
    await sim.control('summary', { approvals_pending: 3 });
    const [notice] = await waitFor(() => dunst.received().length && dunst.received(), { what: 'the notification' });
    assert.equal(notice.app, 'Halvo');
    assert.equal(notice.summary, 'Halvo');
    assert.equal(notice.body, '2 new approvals waiting');
    assert.equal(notice.urgency, 'NORMAL');
    assert.equal(notice.entry, 'com.vantor.halvo-desktop');
    assert.match(notice.icon, /com\.vantor\.halvo-desktop\.png$/);
    await twoPolls();
    assert.equal(dunst.received().length, 1, 'one notification, not one per poll');

    // The tray shows what waits.
    await waitFor(async () => (await tray.shown()).includes('3 approvals waiting'), { what: 'the count in the tray' });
    assert.match(await tray.property('Status'), /'NeedsAttention'/);

    await run('dunstctl', ['action', '0']);
    await waitFor(async () => (await shell.value('return location.hash')) === '#/ops', { what: 'the window on #/ops' });
  });

  test('a rise of critical signals while approvals fall still notifies, as critical, in place', async () => {
    await sim.control('summary', { approvals_pending: 2 });
    await sim.control('raise', { id: 'sig_e2e_tank', severity: 'critical', target: 'pool:tank', kind: 'pool_degraded' });
    const notice = await waitFor(() => dunst.received()[1], { what: 'the second notification' });
    assert.equal(notice.body, '1 new critical signal on pool:tank');
    assert.equal(notice.urgency, 'CRITICAL');
    assert.ok((await dunst.displayed()) <= 1, 'the one notification is replaced, not stacked');
    await waitFor(async () => (await tray.shown()).some((l) => / critical signals?$/.test(l)), {
      what: 'the critical count in the tray',
    });
  });

  test('nothing is posted for the view the focused window shows', async () => {
    await shell.value('location.hash = "#/signals"');
    await shell.focus();
    await waitFor(() => shell.value('return document.hasFocus()'), { what: 'the focus' });
    await sim.control('raise', { id: 'sig_e2e_tank_2', severity: 'critical', target: 'pool:tank', kind: 'pool_degraded' });
    await twoPolls();
    await sleep(interval);
    assert.equal(dunst.received().length, 2, 'the operator is looking at Signals already');
    // On another view the same rise is told.
    await shell.value('location.hash = "#/overview"');
    await sim.control('raise', { id: 'sig_e2e_tank_3', severity: 'critical', target: 'pool:tank', kind: 'pool_degraded' });
    const notice = await waitFor(() => dunst.received()[2], { what: 'the third notification' });
    assert.equal(notice.body, '1 new critical signal on pool:tank');
  });
});
