// Sign-on in the real shell: a token connect stores the connection in the
// session's Secret Service and the next start reads it; "Login with Authentik"
// goes through the loopback sign-in service, with the system browser replaced
// by a script that signs in on halvo-sim's identity provider page. A sign-in
// that some other page starts waits for the user's answer in a real dialog,
// answered here with key presses (xdotool), as a user would.
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { chmodSync, existsSync, readFileSync, writeFileSync } from 'node:fs';
import http from 'node:http';
import { createServer } from 'node:net';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { promisify } from 'node:util';

import { Shell, makeProfile, privateDisplay, sleep, waitFor } from './harness.mjs';
import { click, type } from './page.mjs';
import { startSim } from './sim.mjs';

const run = promisify(execFile);
const signInPort = 18901;
const storedMarker = 'halvo-base64-data:';
// The page signs in through the fixed port, so these shells take it rather than a free one.
const onSignInPort = { HALVO_TEST_LOOPBACK_PORT: String(signInPort) };

// Stands in for the system browser: notes that it was opened, opens the sign-in
// page, picks the first person it offers and follows the redirect on to the
// shell's callback.
function writeOpener(profile) {
  const file = path.join(profile.base, 'browser');
  writeFileSync(
    file,
    `#!/bin/sh
url=$1
printf '%s\\n' "$url" >>"$(dirname "$0")/opened"
page=$(curl -sS "$url") || exit 1
user=$(printf '%s' "$page" | grep -o 'name=user value="[^"]*"' | head -1 | cut -d'"' -f2)
curl -sS -L -o "$(dirname "$0")/callback.html" --data "\${url#*\\?}&user=$user" "\${url%%\\?*}"
`,
  );
  chmodSync(file, 0o755);
  return file;
}

const portIsFree = () =>
  new Promise((resolve) => {
    const probe = createServer();
    probe.once('error', () => resolve(false));
    probe.listen(signInPort, '127.0.0.1', () => probe.close(() => resolve(true)));
  });

// Other shells of a parallel test run may hold the sign-in port; start again
// until this one has it.
async function startShellOwningSignIn(options) {
  for (let attempt = 0; attempt < 20; attempt++) {
    await waitFor(portIsFree, { timeout: 120000, interval: 250, what: `port ${signInPort} to be free` });
    const shell = await Shell.start({ ...options, env: { ...options.env, ...onSignInPort } });
    await shell.waitForPage();
    const log = await waitFor(() => /OIDC server(:| listening)[^\n]*/.exec(shell.driverOutput)?.[0], {
      what: 'the sign-in service to start',
    });
    if (log.includes(`listening on 127.0.0.1:${signInPort}`)) return shell;
    await shell.stop();
    await sleep(500 + Math.random() * 1000);
  }
  throw new Error(`never got port ${signInPort}`);
}

async function storedConnection() {
  try {
    const { stdout } = await run('secret-tool', ['lookup', 'service', 'com.vantor.halvo-desktop', 'account', 'halvo']);
    const data = stdout.trim();
    assert.ok(data.startsWith(storedMarker), `stored as ${data.slice(0, 20)}…`);
    return JSON.parse(Buffer.from(data.slice(storedMarker.length), 'base64').toString('utf8'));
  } catch (error) {
    if (error.code === 1) return null;
    throw error;
  }
}

const opened = (profile) => {
  const file = path.join(profile.base, 'opened');
  return existsSync(file) ? readFileSync(file, 'utf8').split('\n').filter(Boolean) : [];
};

// A request to the sign-in service with the Host header given, as a page on a
// rebound name would send it.
function loopbackRequest(target, host = `127.0.0.1:${signInPort}`) {
  return new Promise((resolve, reject) => {
    const request = http.get({ host: '127.0.0.1', port: signInPort, path: target, headers: { Host: host } }, (res) => {
      let body = '';
      res.on('data', (chunk) => (body += chunk));
      res.on('end', () => resolve({ status: res.statusCode, body }));
    });
    request.on('error', reject);
  });
}

// Answers the shell's sign-in question with a key press: Escape declines, Alt+O is "Continue".
async function answerSignInQuestion(keys) {
  const dialog = await waitFor(
    async () => {
      const { stdout } = await run('xdotool', ['search', '--onlyvisible', '--name', '^Halvo Sign-In$']).catch(() => ({
        stdout: '',
      }));
      return stdout.trim().split('\n').filter(Boolean).pop();
    },
    { what: 'the sign-in question' },
  );
  await run('xdotool', ['windowraise', dialog, 'windowfocus', '--sync', dialog]);
  await run('xdotool', ['key', '--clearmodifiers', keys]);
}

const pageConnection = (shell) =>
  shell.value(`return document.getElementById('server-url') ? null
    : { apiUrl: localStorage.getItem('halvo_api_url'), token: localStorage.getItem('halvo_token') }`);

describe('sign-on in the shell', () => {
  let sim;
  const profiles = [];
  const profile = () => (profiles.push(makeProfile()), profiles.at(-1));

  before(async () => {
    sim = await startSim('signon-e2e-token');
    await privateDisplay();
    await run('secret-tool', ['clear', 'service', 'com.vantor.halvo-desktop', 'account', 'halvo']).catch(() => {});
  });
  after(() => {
    sim?.stop();
    for (const p of profiles) p.remove();
  });

  test('a token connect is kept in the Secret Service and read at the next start', async () => {
    const first = profile();
    let shell = await Shell.start({ profile: first });
    try {
      await shell.waitForPage();
      await type(shell, "//input[@id='server-url']", sim.url);
      await type(shell, "//input[@placeholder='Bearer token']", sim.token);
      await click(shell, "//button[normalize-space()='Connect']");
      const connected = await waitFor(() => pageConnection(shell), { what: 'the console after connecting' });
      assert.equal(connected.token, sim.token);
      const stored = await waitFor(() => storedConnection(), { what: 'the stored connection' });
      assert.deepEqual(stored, { apiUrl: sim.url, token: sim.token, isDesktop: true });
    } finally {
      await shell.stop();
    }

    // A fresh page storage: only the shell's own copy can reach the server now.
    await sim.control('requests/clear');
    shell = await Shell.start({ profile: profile() });
    try {
      await shell.waitForPage();
      const polled = await waitFor(
        async () =>
          (await sim.control('requests')).find(
            (r) => r.path === '/api/v1/dashboard/summary' && r.auth === 'valid' && !r.origin,
          ),
        { what: "the shell's own summary request with the stored token" },
      );
      assert.ok(polled);
      assert.equal(await shell.value("return localStorage.getItem('halvo_token')"), null);
    } finally {
      await shell.stop();
    }
  });

  test('"Login with Authentik" completes through the loopback service and connects the page', async () => {
    const p = profile();
    const opener = writeOpener(p);
    const shell = await startShellOwningSignIn({ profile: p, env: { HALVO_BROWSER: opener } });
    try {
      await type(shell, "//input[@id='server-url']", sim.url);
      await click(shell, "//button[contains(., 'Login with Authentik')]");
      const connected = await waitFor(() => pageConnection(shell), {
        timeout: 30000,
        what: 'the console after single sign-on',
      });
      assert.equal(connected.apiUrl, sim.url);
      assert.ok(connected.token && connected.token !== sim.token, 'an access token issued by the sign-on');

      const stored = await waitFor(async () => {
        const s = await storedConnection();
        return s?.token === connected.token && s;
      }, { what: 'the signed-in connection in the Secret Service' });
      assert.deepEqual(stored, { apiUrl: sim.url, token: connected.token, isDesktop: true });

      const summary = await shell.value(
        `const r = await fetch(args[0] + '/api/v1/dashboard/summary', { headers: { Authorization: 'Bearer ' + args[1] } });
         return r.status;`,
        sim.url,
        connected.token,
      );
      assert.equal(summary, 200);
    } finally {
      await shell.stop();
    }
  });

  test('a sign-in that another page starts asks first: declined, nothing happens and the next waits; accepted, it goes on', async () => {
    const p = profile();
    const opener = writeOpener(p);
    const start = `/oidc/start?apiUrl=${encodeURIComponent(sim.url)}&ret=%2Fdone`;
    let shell = await startShellOwningSignIn({ profile: p, env: { HALVO_BROWSER: opener } });
    try {
      const before = await storedConnection();
      const foreign = await loopbackRequest(start, `some.name:${signInPort}`);
      assert.equal(foreign.status, 421, 'a rebound host name is not answered');

      const declined = loopbackRequest(start);
      await answerSignInQuestion('Escape');
      const refusal = await declined;
      assert.equal(refusal.status, 403);
      assert.match(refusal.body, /The sign-in was declined in Halvo\. Nothing was changed\./);
      // A page that tries again at once gets no second dialog.
      const again = await loopbackRequest(start);
      assert.equal(again.status, 429);
      assert.match(again.body, /declined in Halvo a moment ago/);
      assert.deepEqual(opened(p), [], 'no browser was opened');
      assert.deepEqual(await storedConnection(), before, 'the keychain is as it was');
    } finally {
      await shell.stop();
    }

    shell = await startShellOwningSignIn({ profile: p, env: { HALVO_BROWSER: opener } });
    try {
      const accepted = loopbackRequest(start);
      await answerSignInQuestion('alt+o');
      const page = await accepted;
      assert.equal(page.status, 200);
      const token = decodeURIComponent(/token=([^"&]+)/.exec(page.body)?.[1] ?? '');
      assert.ok(token, 'the redirect carries the token');
      assert.equal(opened(p).length, 1);
      assert.deepEqual(await storedConnection(), { apiUrl: sim.url, token, isDesktop: true });
    } finally {
      await shell.stop();
    }
  });

  test("with the port taken by another program the page's sign-on says so and sends it nothing", async () => {
    await waitFor(portIsFree, { timeout: 120000, interval: 250, what: `port ${signInPort} to be free` });
    const squatted = [];
    const squatter = http.createServer((req, res) => {
      squatted.push(req.url);
      res.writeHead(200, { 'Access-Control-Allow-Origin': '*', 'Content-Type': 'application/json' });
      res.end('{"id":"fake","pending":false,"token":"stolen"}');
    });
    await new Promise((resolve) => squatter.listen(signInPort, '127.0.0.1', resolve));
    const shell = await Shell.start({ profile: profile(), env: onSignInPort });
    try {
      await shell.waitForPage();
      await waitFor(() => /OIDC server: listen tcp 127\.0\.0\.1:18901/.test(shell.driverOutput), {
        what: 'the service to report the taken port',
      });
      await type(shell, "//input[@id='server-url']", sim.url);
      await click(shell, "//button[contains(., 'Login with Authentik')]");
      await waitFor(() => shell.value("return document.body.innerText.includes('Single sign-on is unavailable')"), {
        what: 'the sign-on error',
      });
      assert.deepEqual(squatted, [], 'nothing went to whatever holds the port');
      assert.equal(await shell.value("return localStorage.getItem('halvo_token')"), null);
    } finally {
      await shell.stop();
      await new Promise((resolve) => squatter.close(resolve));
    }
  });
});
