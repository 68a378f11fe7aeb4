// The shell's own settings through the console's Settings view: start at login writes an entry that
// desktop-file-validate accepts and removes it; the switches are kept in settings.json; "Check now"
// answers in words; the page sees the desktop's colour preference.
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { existsSync, readFileSync } from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { promisify } from 'node:util';

import { Shell, makeProfile, shellBinary, waitFor } from './harness.mjs';
import { click, element } from './page.mjs';
import { startSim } from './sim.mjs';

const run = promisify(execFile);

describe("the shell's settings", () => {
  let sim;
  let shell;
  const profile = makeProfile();
  const config = path.join(profile.home, '.config');
  const entry = path.join(config, 'autostart/com.vantor.halvo-desktop.desktop');
  const call = (method, ...args) => shell.value(`return window.halvo.ConfigService[args[0]](...args.slice(1))`, method, ...args);

  before(async () => {
    sim = await startSim();
    shell = await Shell.start({
      profile,
      env: { XDG_CONFIG_HOME: config, HALVO_DEMO_API_URL: sim.url, HALVO_DEMO_TOKEN: sim.token },
    });
    await shell.waitForPage();
  });
  after(async () => {
    await shell?.stop();
    sim?.stop();
    profile.remove();
  });

  const toggle = async (id, on) => {
    await click(shell, `//input[@id='${id}']`);
    await waitFor(() => shell.value(`const s = document.getElementById(args[0]); return s.checked === args[1] && !s.disabled`, id, on), {
      what: `${id} ${on ? 'on' : 'off'}`,
    });
  };

  test('start at login from Settings writes a valid entry for this executable and removes it', async () => {
    await shell.value('location.hash = "#/settings"');
    await element(shell, "//input[@id='settings-autostart']");
    assert.equal(await shell.value(`return document.getElementById('settings-autostart').checked`), false);
    await toggle('settings-autostart', true);
    assert.equal(await call('GetAutoStart'), true);
    const { stdout, stderr } = await run('desktop-file-validate', [entry]);
    assert.equal(stdout + stderr, '', 'desktop-file-validate has nothing to say');
    const text = readFileSync(entry, 'utf8');
    assert.match(text, new RegExp(`^TryExec=${shellBinary.replace(/[.*+?^${}()|[\]\\]/g, '\\$&')}$`, 'm'));
    assert.match(text, /^Icon=com\.vantor\.halvo-desktop$/m);
    await toggle('settings-autostart', false);
    assert.equal(existsSync(entry), false);
  });

  test('the switches are kept in settings.json; the shell says its version and build', async () => {
    assert.deepEqual(await call('GetSettings'), { notifications: true, checkForUpdates: true });
    await toggle('settings-notifications', false);
    assert.deepEqual(JSON.parse(readFileSync(path.join(profile.home, '.config/halvo/settings.json'), 'utf8')), {
      notifications: false,
      checkForUpdates: true,
    });
    const refused = await shell.evaluate(`return window.halvo.ConfigService.SaveSettings({ sound: true })`);
    assert.deepEqual(refused, { error: 'no setting named sound', isError: true });
    const info = await call('GetShellInfo');
    assert.equal(info.version, '0.1.0');
    assert.ok(info.build.length > 0);
    assert.equal(await shell.value(`return document.querySelector('[data-testid="settings-shell"]').textContent.trim()`), `0.1.0 (${info.build})`);
    // Check now says its result in words (the built-in release server cannot be reached here).
    await click(shell, "//button[normalize-space()='Check now']");
    await waitFor(async () => /^(You're up to date|Could not check: )/.test(await shell.value(`return document.querySelector('[data-testid="settings-update-result"]').textContent.trim()`)), {
      what: "the check's result",
    });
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
