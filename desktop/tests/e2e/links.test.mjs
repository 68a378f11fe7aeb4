// Links out of the console: a link in a chat reply, clicked in the shell, goes to the system
// browser (here a stand-in opener first on PATH) and the window stays on the console; other
// schemes and navigations away from the console are refused.
import assert from 'node:assert/strict';
import { chmodSync, existsSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { Shell, makeProfile, waitFor } from './harness.mjs';
import { click, element } from './page.mjs';
import { startSim } from './sim.mjs';

const runbook = 'https://docs.example.lan/runbooks/nginx?from=chat';

// An `xdg-open` that writes down each address it is given.
function fakeOpener(profile) {
  const bin = path.join(profile.base, 'bin');
  mkdirSync(bin, { recursive: true });
  const opened = path.join(profile.base, 'opened.txt');
  writeFileSync(path.join(bin, 'xdg-open'), `#!/bin/sh\nprintf '%s\\n' "$1" >> '${opened}'\n`);
  chmodSync(path.join(bin, 'xdg-open'), 0o755);
  return {
    path: `${bin}:${process.env.PATH}`,
    opened: () => (existsSync(opened) ? readFileSync(opened, 'utf8').split('\n').filter(Boolean) : []),
  };
}

describe('links out of the console', () => {
  let sim;
  let shell;
  let opener;
  const profile = makeProfile();

  before(async () => {
    sim = await startSim('links-e2e-token', ['--pace', '0']);
    opener = fakeOpener(profile);
    shell = await Shell.start({ profile, env: { PATH: opener.path, HALVO_BROWSER: '' } });
    await shell.waitForPage();
    await shell.value(
      `localStorage.setItem('halvo_api_url', args[0]); localStorage.setItem('halvo_token', args[1]);
       location.hash = '#/chat'; location.reload();`,
      sim.url,
      sim.token,
    );
    await shell.waitForPage();
  });
  after(async () => {
    await shell?.stop();
    sim?.stop();
    profile.remove();
  });

  test('a link in a reply opens in the system browser and the window stays on the console', async () => {
    await sim.control('chat', {
      events: [
        { type: 'text_delta', data: `See [the runbook](${runbook}), ` },
        { type: 'text_delta', data: '[mail the team](mailto:ops@example.lan) or [the mirror](ftp://files.example.lan/x).' },
      ],
    });
    const field = await element(shell, "//textarea[@aria-label='Message to Velis']");
    await shell.sessionRequest('POST', `/element/${field}/value`, { text: 'where is the runbook?\uE007' });
    await element(shell, "//a[text()='the runbook']");

    await click(shell, "//a[text()='mail the team']");
    await click(shell, "//a[text()='the mirror']");
    await click(shell, "//a[text()='the runbook']");
    await waitFor(() => opener.opened().length > 0, { what: 'the browser opener' });
    assert.deepEqual(opener.opened(), [runbook]);
    assert.match(shell.driverOutput, /refused to open an address of scheme mailto/);
    assert.match(shell.driverOutput, /refused to open an address of scheme ftp/);

    const url = new URL(await shell.url());
    // The chat puts the session the server named into the address.
    assert.match(`${url.protocol}//${url.host}${url.hash}`, /^halvo:\/\/app#\/chat(\/[\w-]+)?$/);
    assert.equal(await shell.value(`return document.querySelectorAll('[data-testid="assistant-message"]').length`), 1);
  });

  test('neither the page nor a script clicking a link moves the window or opens the browser', async () => {
    await shell.value(`location.href = 'https://evil.example/phish?token=secret'`);
    await waitFor(() => /refused a navigation away from the console to https:\/\/evil\.example\n/.test(shell.driverOutput), {
      what: 'the refusal',
    });
    await shell.value(`const a = document.querySelector('a[href^="https://docs"]'); a.removeAttribute('target'); a.click()`);
    await waitFor(() => /to https:\/\/docs\.example\.lan\n/.test(shell.driverOutput), { what: 'the second refusal' });
    assert.deepEqual(opener.opened(), [runbook]);
    assert.equal(new URL(await shell.url()).protocol, 'halvo:');
    assert.doesNotMatch(shell.driverOutput, /secret/);
  });
});
