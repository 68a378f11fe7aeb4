// One shell per profile, on a desktop with a window manager (xfwm4) and a tray host (xfce4-panel):
// the window closed with the title bar's shortcut, a second launch shows it again and ends, and
// the tray host still holds one item.
import assert from 'node:assert/strict';
import { execFile, spawn } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { promisify } from 'node:util';

import { Shell, makeProfile, privateDisplay, shellBinary, waitFor } from './harness.mjs';

const run = promisify(execFile);

async function trayItems() {
  const { stdout } = await run('busctl', ['--user', 'get-property', 'org.kde.StatusNotifierWatcher',
    '/StatusNotifierWatcher', 'org.kde.StatusNotifierWatcher', 'RegisteredStatusNotifierItems']);
  return Number(stdout.trim().split(' ')[1]);
}

const visibleWindows = (pid) =>
  run('xdotool', ['search', '--onlyvisible', '--pid', String(pid), '--name', '^Halvo$'])
    .then(({ stdout }) => stdout.trim().split('\n').filter(Boolean))
    .catch(() => []);

describe('one shell per profile', () => {
  const profile = makeProfile();
  const desktop = [];
  let settings;
  let shell;

  before(async () => {
    await privateDisplay();
    // The panel and the window manager keep their settings apart from the caller's.
    settings = mkdtempSync(path.join(tmpdir(), 'halvo-xfce-'));
    const env = { ...process.env, XDG_CONFIG_HOME: settings, XDG_CACHE_HOME: settings };
    desktop.push(spawn('xfwm4', ['--compositor=off'], { env, stdio: 'ignore' }));
    desktop.push(spawn('xfce4-panel', [], { env, stdio: 'ignore' }));
    await waitFor(() => trayItems().then(() => true), { timeout: 30000, what: 'the tray host' });
    shell = await Shell.start({ profile });
    await shell.waitForPage();
    await waitFor(async () => (await trayItems()) === 1, { what: "the shell's item in the tray host" });
  });
  after(async () => {
    await shell?.stop();
    for (const p of desktop) p.kill();
    profile.remove();
    rmSync(settings, { recursive: true, force: true });
  });

  test('closed from the title bar, the window comes back with a second launch, which ends; one tray item remains', async () => {
    await shell.value('window.__halvoKept = "the same page"');
    await shell.focus();
    await run('xdotool', ['key', '--clearmodifiers', 'alt+F4']);
    await waitFor(async () => (await visibleWindows(shell.pid)).length === 0, { what: 'the window to close' });

    const second = spawn(shellBinary, ['--data-dir', profile.dataDir], {
      env: { ...process.env, HOME: profile.home },
      stdio: ['ignore', 'ignore', 'pipe'],
    });
    let said = '';
    second.stderr.on('data', (d) => (said += d));
    const status = await new Promise((resolve) => second.once('exit', resolve));
    assert.equal(status, 0, said);
    await waitFor(async () => (await visibleWindows(shell.pid)).length === 1, { what: 'the first window again' });
    assert.equal(await trayItems(), 1);
    // Closing only hid it: the console kept its page and state.
    assert.equal(await shell.value('return window.__halvoKept'), 'the same page');
  });
});
