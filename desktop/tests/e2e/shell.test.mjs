import assert from 'node:assert/strict';
import { execFile, execFileSync } from 'node:child_process';
import { existsSync, readFileSync } from 'node:fs';
import { after, before, describe, test } from 'node:test';
import { promisify } from 'node:util';

import { Shell, isRunning, makeProfile, sleep, waitFor } from './harness.mjs';
import { startSim, startTlsRelay } from './sim.mjs';

const readWindowJson = (profile) => JSON.parse(readFileSync(profile.windowJson, 'utf8'));
const visibleWindows = (shell) =>
  promisify(execFile)('xdotool', ['search', '--onlyvisible', '--pid', String(shell.pid), '--name', '^Halvo$'])
    .then(({ stdout }) => stdout.trim().split('\n').filter(Boolean))
    .catch(() => []);

describe('the window and its page', () => {
  let shell;
  let sim;
  let secureSim;
  const profile = makeProfile();

  before(async () => {
    sim = await startSim();
    secureSim = await startTlsRelay(sim.url);
    shell = await Shell.start({ profile, acceptInsecureCerts: true });
    await shell.waitForPage();
  });
  after(async () => {
    await shell?.stop();
    await secureSim?.close();
    sim?.stop();
    profile.remove();
  });

  test('serves the console on the private origin with desktop=1', async () => {
    const url = new URL(await shell.url());
    assert.equal(url.protocol, 'halvo:');
    assert.equal(url.host, 'app');
    assert.equal(await shell.value('return new URLSearchParams(location.search).get("desktop")'), '1');
    assert.equal(await shell.title(), 'Halvo');
    assert.equal(await shell.value('return window.isSecureContext && !!crypto.subtle'), true);
  });

  test('gives the page a language the number formatting accepts, also under the C locale', async () => {
    const language = await shell.value(`
      try { new Intl.NumberFormat(navigator.language); return navigator.language; }
      catch { return 'unusable: ' + navigator.language; }`);
    assert.match(language, /^[a-z]{2,3}(-[A-Za-z0-9]+)*$/);
  });

  test('answers unknown paths with 404 and serves files with their types', async () => {
    const probe = await shell.value(`
      const get = async (p) => { const r = await fetch(p); return [r.status, r.headers.get('content-type')]; };
      const policy = (await fetch('/')).headers.get('content-security-policy');
      return { missing: await get('/no-such-file.js'), index: await get('/'), bridge: await get('/__halvo/bridge.js'),
               icon: await get('/favicon.svg'), policy };`);
    assert.equal(probe.missing[0], 404);
    assert.deepEqual(probe.index, [200, 'text/html; charset=utf-8']);
    assert.deepEqual(probe.bridge, [200, 'text/javascript; charset=utf-8']);
    assert.deepEqual(probe.icon, [200, 'image/svg+xml']);
    // Each inline script of the host document by its hash, nothing else inline.
    assert.match(probe.policy, /script-src 'self'( 'sha256-[^']+')+; /);
    assert.match(probe.policy, /connect-src 'self' http: https:; /);
    assert.match(probe.policy, /frame-src 'none'; /);
  });

  test('the bridge resolves bound methods and rejects unbound ones', async () => {
    assert.equal(await shell.value('return window.halvo.ConfigService.Name()'), 'config');
    const unbound = await shell.evaluate('return window.halvo.ConfigService.NoSuchMethod(1)');
    assert.equal(unbound.isError, true);
    assert.match(unbound.error, /NoSuchMethod/);
    const badArgs = await shell.evaluate('return window.halvo.ConfigService.SaveConfig(1, 2)');
    assert.deepEqual(badArgs, { error: 'SaveConfig: argument 1 must be text', isError: true });
  });

  for (const [name, origin] of [['http', () => sim.url], ['https', () => secureSim.url]]) {
    test(`fetches JSON with the bearer token from another origin over ${name}`, async () => {
      await sim.control('requests/clear');
      const answer = await shell.value(
        `const r = await fetch(args[0] + '/api/v1/dashboard/summary', { headers: { Authorization: 'Bearer ' + args[1] } });
         return { status: r.status, body: await r.json() };`,
        origin(),
        sim.token,
      );
      assert.equal(answer.status, 200);
      assert.equal(typeof answer.body.approvals_pending, 'number');
      const refused = await shell.value(`return (await fetch(args[0] + '/api/v1/dashboard/summary')).status`, origin());
      assert.equal(refused, 401);
      const seen = (await sim.control('requests')).map((r) => [r.origin, r.auth]);
      assert.deepEqual(seen, [['halvo://app', 'valid'], ['halvo://app', 'none']]);
    });
  }

  test('the menu-bar item carries its label, title, icon and menu', async () => {
    const tray = await shell.trayItem();
    assert.match(await tray.property('Title'), /'Halvo'/);
    assert.match(await tray.property('XAyatanaLabel'), /'Halvo'/);
    assert.match(await tray.property('IconName'), /'halvo-desktop'/);
    // The counts' entries show only while something waits.
    assert.deepEqual(await tray.shown(), ['Open Halvo', '-', 'Settings', 'Check for Updates', '-', 'Quit']);
    await tray.click('Settings');
    await waitFor(async () => (await shell.value('return location.hash')) === '#/settings', { what: 'the Settings view' });
  });

  test('editing keys work in the page\'s text fields', async () => {
    // Real key presses through the X server, as a user's keyboard sends them.
    const keys = (...args) => execFileSync('xdotool', args);
    const fields = `return [...document.querySelectorAll('#e2e-edit input')].map((i) => i.value)`;
    // The console may focus its own fields while it mounts; let it finish first.
    await waitFor(() => shell.value(`return document.querySelector('#app input, #app button') !== null`), {
      what: 'the console to mount',
    });
    await sleep(500);
    await shell.value(`
      document.body.insertAdjacentHTML('beforeend',
        '<div id="e2e-edit" style="position:fixed;top:0;left:0;z-index:2147483647"><input id="e2e-a"><input id="e2e-b"></div>');
      document.getElementById('e2e-a').focus();`);
    await shell.focus();
    keys('type', '--delay', '20', 'hello');
    await waitFor(async () => (await shell.value(fields))[0] === 'hello', { what: 'the typing' });
    keys('key', 'ctrl+a');
    await waitFor(() => shell.value(`const a = document.getElementById('e2e-a'); return a.selectionEnd - a.selectionStart === 5`), {
      what: 'the selection',
    });
    keys('key', 'ctrl+c');
    await sleep(300);
    await shell.value(`document.getElementById('e2e-b').focus()`);
    keys('key', 'ctrl+v');
    await waitFor(async () => (await shell.value(fields))[1] === 'hello', { what: 'the paste' });
    keys('key', 'ctrl+z');
    await waitFor(async () => (await shell.value(fields))[1] === '', { what: 'the undo' });
    keys('key', 'ctrl+shift+z');
    await waitFor(async () => (await shell.value(fields))[1] === 'hello', { what: 'the redo' });
    await shell.value(`document.getElementById('e2e-edit').remove()`);
  });

  test('frames inside the console never reach the bridge', async () => {
    // A frame of another origin is not even loaded: the private origin allows no frames.
    await sim.control('requests/clear');
    await shell.value(`
      const frame = document.createElement('iframe');
      frame.src = args[0] + '/api/v1/dashboard/summary';
      document.body.append(frame);
      await new Promise((resolve) => setTimeout(resolve, 1000));
      frame.remove();`, sim.url);
    assert.deepEqual(await sim.control('requests'), [], 'the frame made no request');

    // A frame with an opaque origin (sandboxed, so cross-origin to the console) is
    // allowed to exist; driven from inside, it still finds no way to the service.
    await shell.value(`
      window.__replies = [];
      window.addEventListener('message', (e) => e.data?.halvoBridge === 'reply' && window.__replies.push(e.data));
      const frame = document.createElement('iframe');
      frame.id = 'e2e-frame';
      frame.setAttribute('sandbox', 'allow-scripts');
      document.body.append(frame);`);
    const frame = Object.values(await shell.sessionRequest('POST', '/element', { using: 'css selector', value: '#e2e-frame' }))[0];
    await shell.sessionRequest('POST', '/frame', { id: { 'element-6066-11e4-a52e-4f735466cecf': frame } });
    let inside;
    try {
      inside = await shell.value(`
        const call = JSON.stringify({ service: 'ConfigService', method: 'GetStoredConfig', args: [] });
        parent.postMessage({ halvoBridge: 'call', id: 'from-frame', message: call }, '*');
        let parentBridge;
        try { parentBridge = typeof parent.halvo; } catch (e) { parentBridge = e.name; }
        await new Promise((resolve) => setTimeout(resolve, 1000));
        return { handler: typeof window.webkit?.messageHandlers?.halvo, bridge: typeof window.halvo, parentBridge };`);
    } finally {
      await shell.sessionRequest('POST', '/frame', { id: null });
    }
    assert.deepEqual(inside, { handler: 'undefined', bridge: 'undefined', parentBridge: 'SecurityError' });
    assert.deepEqual(await shell.value('return window.__replies'), [], "the frame's call was not relayed");
    assert.equal(await shell.value('return window.halvo.ConfigService.Name()'), 'config', 'the page itself still can');
    await shell.value(`document.getElementById('e2e-frame').remove()`);
  });

  // Last in this group: it tries to leave the private origin.
  test('the window refuses to show a page of another origin', async () => {
    // The refused load never finishes, so the driver is told not to wait long for it.
    await shell.sessionRequest('POST', '/timeouts', { pageLoad: 2000 });
    await shell.sessionRequest('POST', '/url', { url: `${sim.url}/idp/authorize` }).catch(() => {});
    await shell.sessionRequest('POST', '/timeouts', { pageLoad: 300000 });
    assert.equal(new URL(await shell.url()).protocol, 'halvo:');
    assert.equal(await shell.title(), 'Halvo');
    assert.match(shell.driverOutput, /refused a navigation away from the console to http:\/\/127\.0\.0\.1:\d+\n/);
    assert.equal(await shell.value('return window.halvo.ConfigService.Name()'), 'config');
  });
});

describe('the console under its content policy', () => {
  // Views load their chunks and the graph its layout worker after the page has loaded, so the
  // listener sees every violation there is.
  test("every view loads its code, styles and the graph's worker without a policy violation", async () => {
    const sim = await startSim();
    const profile = makeProfile();
    const shell = await Shell.start({ profile, env: { HALVO_DEMO_API_URL: sim.url, HALVO_DEMO_TOKEN: sim.token } });
    try {
      await shell.waitForPage();
      await shell.value(`window.__violations = [];
        document.addEventListener('securitypolicyviolation', (e) => window.__violations.push(e.violatedDirective + ' ' + e.blockedURI));`);
      const routes = ['#/overview', '#/signals', '#/ops', '#/kb', '#/knowledge', '#/learning', '#/chat', '#/entity/host%3Aweb-01'];
      for (const route of routes) {
        await shell.value('location.hash = args[0]', route);
        if (route === '#/kb') {
          await waitFor(() => shell.value(`return document.querySelector('[data-layout]')?.dataset.layout`), {
            what: "the explorer's graph",
          });
        }
        await sleep(700);
      }
      assert.deepEqual(await shell.value('return window.__violations'), []);
    } finally {
      await shell.stop();
      sim.stop();
      profile.remove();
    }
  });
});

describe('motion at rest and how the window is composited', () => {
  // Where every frame costs a full-window pass on the CPU, the overview's drift and the pulses of
  // running tasks hold still; with a GPU they run. The demo fleet has running tasks.
  for (const [compositing, moves] of [
    ['software', false],
    ['gpu', true],
  ]) {
    test(`composited on ${compositing === 'gpu' ? 'a GPU' : 'the CPU'}, the overview ${moves ? 'drifts and pulses' : 'holds still'}`, async () => {
      const sim = await startSim();
      const profile = makeProfile();
      const shell = await Shell.start({
        profile,
        env: { HALVO_COMPOSITING: compositing, HALVO_DEMO_API_URL: sim.url, HALVO_DEMO_TOKEN: sim.token },
      });
      try {
        await shell.waitForPage();
        assert.equal(await shell.value('return window.halvo.compositing'), compositing);
        await shell.value('location.hash = "#/overview"');
        await waitFor(
          () => shell.value(`return Number(document.querySelector('[data-testid="graph-backdrop"]')?.dataset.nodes) > 0`),
          { what: 'the backdrop with its graph' },
        );
        await waitFor(() => shell.value(`return document.querySelectorAll('.animate-pulse').length > 0`), {
          what: 'a running task',
        });
        await sleep(300);
        await shell.value(`window.__drawings = 0;
          const clear = CanvasRenderingContext2D.prototype.clearRect;
          CanvasRenderingContext2D.prototype.clearRect = function (...args) {
            if (this.canvas.dataset.testid === 'graph-backdrop') window.__drawings += 1;
            return clear.apply(this, args);
          };`);
        // Still means no drawing at all in 1.5 s. Drifting means drawing on and on, which a loaded
        // machine (the web process's software GL starved by other tests) may only slow down.
        if (moves) {
          await waitFor(() => shell.value('return window.__drawings >= 3'), { timeout: 10000, what: 'three drawings' }).catch(() => {});
        } else {
          await sleep(1500);
        }
        const drawings = await shell.value('return window.__drawings');
        // Pulses, pings and spinners: whatever repeats without end.
        const pulsing = await shell.value(
          `return document.getAnimations().filter((a) => a.playState === 'running' && a.effect?.getTiming().iterations === Infinity).length`,
        );
        // The blur radius of every shadow the content area casts.
        const blurs = await shell.value(`return getComputedStyle(document.querySelector('main[data-slot="sidebar-inset"]'))
          .boxShadow.split(/,(?![^(]*\\))/).map((shadow) => Number(shadow.match(/(-?[\\d.]+)px/g)?.[2]?.slice(0, -2) ?? 0))`);
        if (moves) {
          assert.ok(drawings >= 3, `${drawings} drawings in 10 s`);
          assert.ok(pulsing > 0, 'no pulse runs');
          assert.ok(Math.max(...blurs) > 0, `blurs ${blurs}`);
        } else {
          assert.equal(drawings, 0);
          assert.equal(pulsing, 0);
          assert.deepEqual([...new Set(blurs)], [0]);
        }
      } finally {
        await shell.stop();
        sim.stop();
        profile.remove();
      }
    });
  }
});

describe('quitting', () => {
  // The watcher's summary request is held by the server when the shell is told to end.
  for (const how of ['SIGTERM', 'Quit']) {
    test(`${how} during a held watcher request ends the shell with status 0 within one second`, async (t) => {
      const sim = await startSim();
      const profile = makeProfile();
      const env = { HALVO_DEMO_API_URL: sim.url, HALVO_DEMO_TOKEN: sim.token };
      let shell;
      try {
        await sim.control('fault', { path: '/api/v1/dashboard/summary', mode: 'hang' });
        shell = await Shell.start({ profile, env });
        await shell.waitForPage();
        const tray = await shell.trayItem();
        await waitFor(
          async () => (await sim.control('requests')).some((r) => r.path === '/api/v1/dashboard/summary' && !r.origin),
          { what: "the watcher's held summary request" },
        );
        const asked = Date.now();
        if (how === 'SIGTERM') shell.signal('SIGTERM');
        else await tray.click('Quit');
        await waitFor(() => !isRunning(shell.pid), { timeout: 10000, interval: 10, what: 'the shell to end' });
        const took = Date.now() - asked;
        t.diagnostic(`the shell ended ${took} ms after ${how}`);
        assert.equal(await shell.exitStatus(), 0);
        assert.ok(took < 1000, `the shell took ${took} ms to end`);
      } finally {
        await shell?.stop();
        sim.stop();
        profile.remove();
      }
    });
  }

  test('SIGTERM runs the shutdown hook, exits 0, and local storage survives a restart', async () => {
    const profile = makeProfile();
    try {
      const first = await Shell.start({ profile });
      try {
        await first.waitForPage();
        await first.value('localStorage.setItem("halvo-e2e", "kept")');
        first.signal('SIGTERM');
        assert.equal(await first.exitStatus(), 0);
      } finally {
        await first.stop();
      }
      // Centred on the 1600x1000 test display at the default size.
      assert.deepEqual(readWindowJson(profile), { x: 100, y: 50, width: 1400, height: 900 });

      const second = await Shell.start({ profile });
      try {
        await second.waitForPage();
        assert.equal(await second.value('return localStorage.getItem("halvo-e2e")'), 'kept');
      } finally {
        await second.stop();
      }
    } finally {
      profile.remove();
    }
  });

  test('closing the window keeps the process and its item; "Open Halvo" brings it back; Quit saves where it was and exits 0', async () => {
    const profile = makeProfile();
    const shell = await Shell.start({ profile });
    try {
      await shell.waitForPage();
      const tray = await shell.trayItem();
      await shell.closeWindow();
      await waitFor(async () => (await visibleWindows(shell)).length === 0, { what: 'the window to close' });
      assert.ok(isRunning(shell.pid), 'the shell ended with its window');
      assert.ok(!existsSync(profile.windowJson));
      await tray.click('Open Halvo');
      await waitFor(async () => (await visibleWindows(shell)).length === 1, { what: 'the window to come back' });

      await tray.click('Quit');
      assert.equal(await shell.exitStatus(), 0);
      // Centred on the 1600x1000 test display at the default size, as it was when closed.
      assert.deepEqual(readWindowJson(profile), { x: 100, y: 50, width: 1400, height: 900 });
    } finally {
      await shell.stop();
      profile.remove();
    }
  });
});
