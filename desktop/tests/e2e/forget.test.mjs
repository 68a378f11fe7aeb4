// Forgetting a connection forgets it everywhere: the page's storage, the item in the file's real
// Secret Service (gnome-keyring) and the shell's watcher, whose requests halvo-sim counts. A new
// connect is watched again at once, without a restart.
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { after, before, describe, test } from 'node:test';
import { promisify } from 'node:util';

import { Shell, makeProfile, sleep, waitFor } from './harness.mjs';
import { click, element, type } from './page.mjs';
import { startSim } from './sim.mjs';

const run = promisify(execFile);
const interval = 400;

async function storedItem() {
  try {
    const { stdout } = await run('secret-tool', ['lookup', 'service', 'com.vantor.halvo-desktop', 'account', 'halvo']);
    return stdout.trim() || null;
  } catch (error) {
    if (error.code === 1) return null;
    throw error;
  }
}

describe('forgetting the connection', () => {
  let sim;
  let shell;
  const profile = makeProfile();
  const watcherRequests = async () =>
    (await sim.control('requests')).filter((r) => r.path === '/api/v1/dashboard/summary' && !r.origin);

  async function connect() {
    await type(shell, "//input[@id='server-url']", sim.url);
    await type(shell, "//input[@placeholder='Bearer token']", sim.token);
    await click(shell, "//button[normalize-space()='Connect']");
    await waitFor(() => shell.value(`return !document.getElementById('server-url')`), { what: 'the console' });
  }

  before(async () => {
    sim = await startSim('forget-e2e-token');
    shell = await Shell.start({ profile, env: { HALVO_TEST_WATCH_INTERVAL_MS: String(interval) } });
    await shell.waitForPage();
  });
  after(async () => {
    await shell?.stop();
    sim?.stop();
    profile.remove();
  });

  test('sign out and forget removes the keychain item and stops the watcher; connecting again watches at once', async () => {
    await connect();
    await waitFor(storedItem, { what: 'the keychain item' });
    await waitFor(async () => (await watcherRequests()).some((r) => r.auth === 'valid'), { what: "the watcher's poll" });

    // Settings, as the operator finds it: the server and how the page is signed in, then the button.
    await shell.value('location.hash = "#/settings"');
    await waitFor(async () => (await shell.value(`return document.querySelector('[data-testid="settings-server"]')?.textContent.trim()`)) === sim.url, {
      what: 'the Settings view',
    });
    assert.equal(await shell.value(`return document.querySelector('[data-testid="settings-signin"]').textContent`), 'A bearer token');
    await click(shell, "//button[normalize-space()='Sign out and forget this server']");
    await element(shell, "//input[@id='server-url']");
    assert.equal(await shell.value("return localStorage.getItem('halvo_token')"), null);
    assert.equal(await storedItem(), null, 'the keychain item is gone');
    await sim.control('requests/clear');
    // Ten of the watcher's intervals: not one request.
    await sleep(interval * 10);
    assert.deepEqual(await watcherRequests(), []);

    const connected = Date.now();
    await connect();
    await waitFor(async () => (await watcherRequests()).length > 0, { timeout: interval + 3000, what: 'a poll within one interval' });
    const took = Date.now() - connected;
    assert.ok(took < interval + 3000, `polled ${took} ms after the connect`);
    // The watcher is told before the keychain command has run.
    await waitFor(storedItem, { what: 'the keychain item again' });
  });
});
