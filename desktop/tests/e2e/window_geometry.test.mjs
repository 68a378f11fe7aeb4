// The window reopens where it was left: moved and resized with xdotool, quit
// from the menu-bar item, started again; also when it was closed before Quit.
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { existsSync, readFileSync, rmSync } from 'node:fs';
import { after, test } from 'node:test';
import { promisify } from 'node:util';

import { Shell, makeProfile, waitFor } from './harness.mjs';

const run = promisify(execFile);
const profiles = [];
// Web processes of a shell quit from its menu may still be writing to the profile for a moment.
after(() => profiles.forEach((p) => rmSync(p.base, { recursive: true, force: true, maxRetries: 20, retryDelay: 100 })));

function newProfile() {
  const profile = makeProfile();
  profiles.push(profile);
  return profile;
}

async function xdotool(...args) {
  const { stdout } = await run('xdotool', args);
  return stdout.trim();
}

// The shell's one visible top-level window.
async function shellWindow(shell) {
  return waitFor(
    async () => {
      const ids = (await xdotool('search', '--onlyvisible', '--pid', String(shell.pid), '--name', '^Halvo$')
        .catch(() => '')).split('\n').filter(Boolean);
      return ids.length === 1 ? ids[0] : null;
    },
    { what: 'the shell window' },
  );
}

async function geometryOf(windowId) {
  const shell = await xdotool('getwindowgeometry', '--shell', windowId);
  const value = (key) => Number(shell.match(new RegExp(`^${key}=(-?\\d+)$`, 'm'))[1]);
  return { x: value('X'), y: value('Y'), width: value('WIDTH'), height: value('HEIGHT') };
}

async function waitForGeometry(windowId, expected) {
  return waitFor(
    async () => {
      const now = await geometryOf(windowId);
      return Object.keys(expected).every((k) => now[k] === expected[k]) ? now : null;
    },
    { what: `window geometry ${JSON.stringify(expected)}` },
  );
}

async function quitFromTray(shell) {
  const tray = await shell.trayItem();
  await tray.click('Quit');
  assert.equal(await shell.exitStatus(), 0);
}

function storedGeometry(profile) {
  assert.ok(existsSync(profile.windowJson), 'window.json was written');
  return JSON.parse(readFileSync(profile.windowJson, 'utf8'));
}

// The window is moved and resized, optionally closed to the tray, then the shell is quit from its
// item and started again.
const cases = [
  { name: 'a moved and resized window opens in the same place after a restart', moved: { x: 130, y: 70, width: 1200, height: 760 }, closeFirst: false },
  { name: 'closing the window and then quitting keeps where it was for the next start', moved: { x: 40, y: 30, width: 1100, height: 720 }, closeFirst: true },
];

for (const { name, moved, closeFirst } of cases) {
  test(name, async () => {
    const profile = newProfile();
    const first = await Shell.start({ profile });
    try {
      await first.waitForPage();
      const id = await shellWindow(first);
      await xdotool('windowsize', id, String(moved.width), String(moved.height));
      await xdotool('windowmove', id, String(moved.x), String(moved.y));
      await waitForGeometry(id, moved);
      if (closeFirst) {
        await first.closeWindow();
        await waitFor(async () => (await xdotool('search', '--onlyvisible', '--pid', String(first.pid), '--name', '^Halvo$')
          .catch(() => '')) === '', { what: 'the window to close' });
      }
      await quitFromTray(first);
    } finally {
      await first.stop();
    }
    assert.deepEqual(storedGeometry(profile), moved);

    const second = await Shell.start({ profile });
    try {
      await second.waitForPage();
      await waitForGeometry(await shellWindow(second), moved);
    } finally {
      await second.stop();
    }
  });
}
