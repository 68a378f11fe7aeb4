// The shell's own settings through the bridge, as the console's Settings view uses them: start at
// login writes an entry that desktop-file-validate accepts and removes it; the switches are kept in
// settings.json; the page sees the desktop's colour preference.
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { existsSync, readFileSync } from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { promisify } from 'node:util';

import { Shell, makeProfile, shellBinary } from './harness.mjs';

const run = promisify(execFile);

describe("the shell's settings", () => {
  let shell;
  const profile = makeProfile();
  const config = path.join(profile.home, '.config');
  const entry = path.join(config, 'autostart/com.vantor.halvo-desktop.desktop');
  const call = (method, ...args) => shell.value(`return window.halvo.ConfigService[args[0]](...args.slice(1))`, method, ...args);

  before(async () => {
    shell = await Shell.start({ profile, env: { XDG_CONFIG_HOME: config } });
    await shell.waitForPage();
  });
  after(async () => {
    await shell?.stop();
    profile.remove();
  });

  test('start at login writes a valid entry for this executable and removes it', async () => {
    assert.equal(await call('GetAutoStart'), false);
    await call('EnableAutoStart');
    assert.equal(await call('GetAutoStart'), true);
    const { stdout, stderr } = await run('desktop-file-validate', [entry]);
    assert.equal(stdout + stderr, '', 'desktop-file-validate has nothing to say');
    const text = readFileSync(entry, 'utf8');
    assert.match(text, new RegExp(`^TryExec=${shellBinary.replace(/[.*+?^${}()|[\]\\]/g, '\\$&')}$`, 'm'));
    assert.match(text, /^Icon=com\.vantor\.halvo-desktop$/m);
    await call('DisableAutoStart');
    assert.equal(existsSync(entry), false);
    assert.equal(await call('GetAutoStart'), false);
  });

  test('the switches are kept in settings.json; the shell says its version and build', async () => {
    assert.deepEqual(await call('GetSettings'), { notifications: true, checkForUpdates: true });
    assert.deepEqual(await call('SaveSettings', { notifications: false }), { notifications: false, checkForUpdates: true });
    assert.deepEqual(JSON.parse(readFileSync(path.join(profile.home, '.config/halvo/settings.json'), 'utf8')), {
      notifications: false,
      checkForUpdates: true,
    });
    const refused = await shell.evaluate(`return window.halvo.ConfigService.SaveSettings({ sound: true })`);
    assert.deepEqual(refused, { error: 'no setting named sound', isError: true });
    const info = await call('GetShellInfo');
    assert.equal(info.version, '0.1.0');
    assert.ok(info.build.length > 0);
  });
});

describe("the desktop's colour preference", () => {
  for (const [theme, dark] of [['Adwaita:dark', true], ['Adwaita', false]]) {
    test(`under the ${dark ? 'dark' : 'light'} theme the page prefers ${dark ? 'dark' : 'light'}`, async () => {
      const profile = makeProfile();
      const shell = await Shell.start({ profile, env: { GTK_THEME: theme } });
      try {
        await shell.waitForPage();
        assert.equal(await shell.value(`return matchMedia('(prefers-color-scheme: dark)').matches`), dark);
      } finally {
        await shell.stop();
        profile.remove();
      }
    });
  }
});
