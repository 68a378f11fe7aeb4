// A small harness for end-to-end tests of the real shell: it starts
// WebKitWebDriver, which starts build/bin/halvo-desktop with automation on, and
// gives a test the window's page (execute scripts, find and click elements), the
// shell's process (signals, exit status) and its menu-bar item on the session bus.
import { execFile, spawn } from 'node:child_process';
import { mkdtempSync, readFileSync, readdirSync, rmSync, existsSync } from 'node:fs';
import { createServer } from 'node:net';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { promisify } from 'node:util';

const here = path.dirname(fileURLToPath(import.meta.url));
const root = path.resolve(here, '../../..');
export const shellBinary = process.env.HALVO_DESKTOP ?? path.join(root, 'build/bin/halvo-desktop');
export const webDriverBinary = process.env.HALVO_WEBDRIVER ?? '/usr/bin/WebKitWebDriver';
const run = promisify(execFile);

export const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

export async function freePort() {
  return new Promise((resolve, reject) => {
    const server = createServer();
    server.once('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

// Polls until check() returns a truthy value or the time is up.
export async function waitFor(check, { timeout = 15000, interval = 100, what = 'condition' } = {}) {
  const end = Date.now() + timeout;
  let last;
  while (Date.now() < end) {
    try {
      const value = await check();
      if (value) return value;
    } catch (error) {
      last = error;
    }
    await sleep(interval);
  }
  throw new Error(`timed out waiting for ${what}${last ? `: ${last.message}` : ''}`);
}

// A fresh home and data folder for one test; remove() deletes both.
export function makeProfile() {
  const base = mkdtempSync(path.join(tmpdir(), 'halvo-e2e-'));
  return {
    base,
    home: path.join(base, 'home'),
    dataDir: path.join(base, 'data'),
    windowJson: path.join(base, 'home/.config/halvo/window.json'),
    remove: () => rmSync(base, { recursive: true, force: true, maxRetries: 10, retryDelay: 200 }),
  };
}

function processTable() {
  const table = [];
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = readFileSync(`/proc/${entry}/stat`, 'utf8');
      const close = stat.lastIndexOf(')');
      const comm = stat.slice(stat.indexOf('(') + 1, close);
      const fields = stat.slice(close + 2).split(' ');
      table.push({ pid: Number(entry), comm, state: fields[0], ppid: Number(fields[1]) });
    } catch {
      // the process ended while we looked
    }
  }
  return table;
}

function descendants(pid) {
  const table = processTable();
  const found = [];
  const queue = [pid];
  while (queue.length) {
    const parent = queue.shift();
    for (const p of table) if (p.ppid === parent) (found.push(p), queue.push(p.pid));
  }
  return found;
}

export function isRunning(pid) {
  try {
    const stat = readFileSync(`/proc/${pid}/stat`, 'utf8');
    return !/\) Z /.test(stat);
  } catch {
    return false;
  }
}

// Each test file gets an X display of its own (1600x1000, no window manager) and a
// session bus of its own with an unlocked Secret Service, so that files running
// side by side do not move, focus or type into each other's windows, nor share
// the keychain item, tray hosts or notifications. Children of the test (the
// driver, xdotool, gdbus) inherit both through DISPLAY and
// DBUS_SESSION_BUS_ADDRESS. HALVO_E2E_SHARED_DISPLAY=1 keeps the caller's.
let session = null;

// Starts `command` and resolves with the first line it writes to descriptor 3.
function startWithReport(command, args, options = {}) {
  const child = spawn(command, args, { ...options, stdio: ['ignore', 'ignore', 'ignore', 'pipe'] });
  process.on('exit', () => child.kill());
  child.unref();
  const line = new Promise((resolve, reject) => {
    let text = '';
    child.stdio[3].on('data', (chunk) => {
      text += chunk;
      if (text.includes('\n')) resolve(text.trim());
    });
    child.once('exit', () => reject(new Error(`${command} ended before it was ready`)));
  });
  return line.then((value) => (child.stdio[3].destroy(), { child, value }));
}

export async function privateDisplay() {
  if (process.env.HALVO_E2E_SHARED_DISPLAY) return process.env.DISPLAY;
  if (!session) {
    session = (async () => {
      const xvfb = await startWithReport('Xvfb', ['-displayfd', '3', '-screen', '0', '1600x1000x24', '-nolisten', 'tcp']);
      process.env.DISPLAY = `:${xvfb.value}`;
      const bus = await startWithReport('dbus-daemon', ['--session', '--nofork', '--print-address=3']);
      process.env.DBUS_SESSION_BUS_ADDRESS = bus.value;
      // The keyring keeps its files and sockets in folders of its own.
      const keyringHome = mkdtempSync(path.join(tmpdir(), 'halvo-keyring-'));
      process.on('exit', () => rmSync(keyringHome, { recursive: true, force: true }));
      const keyring = spawn('gnome-keyring-daemon', ['--foreground', '--unlock', '--components=secrets'], {
        env: { ...process.env, XDG_RUNTIME_DIR: keyringHome, XDG_DATA_HOME: keyringHome },
        stdio: ['pipe', 'ignore', 'ignore'],
      });
      keyring.stdin.end('halvo-e2e');
      process.on('exit', () => keyring.kill());
      keyring.unref();
      await waitFor(() => run('busctl', ['--user', 'status', 'org.freedesktop.secrets']).then(() => true), {
        what: 'the Secret Service',
      });
      return process.env.DISPLAY;
    })();
  }
  return session;
}

// One shell under WebDriver. Start with Shell.start({ profile, args, env }).
export class Shell {
  constructor(driver, port, session, profile, statusFile) {
    this.driver = driver;
    this.port = port;
    this.session = session;
    this.profile = profile;
    this.statusFile = statusFile;
    this.driverOutput = '';
    this.pid = 0;
  }

  static async start({ profile = makeProfile(), args = [], env = {}, acceptInsecureCerts = false, binary = shellBinary } = {}) {
    if (!existsSync(binary)) throw new Error(`${binary} is missing: build halvo-desktop first`);
    await privateDisplay();
    const port = await freePort();
    const driver = spawn(webDriverBinary, [`--port=${port}`, '--host=127.0.0.1'], {
      // WebKit's default compositing, as users run it. Each shell takes a free
      // loopback port for its sign-in service, so shells run side by side.
      env: { ...process.env, HOME: profile.home, HALVO_TEST_LOOPBACK_PORT: '0', ...env },
      stdio: ['ignore', 'pipe', 'pipe'],
    });
    const statusFile = path.join(profile.base, `status-${port}`);
    const shell = new Shell(driver, port, null, profile, statusFile);
    driver.stdout.on('data', (d) => (shell.driverOutput += d));
    driver.stderr.on('data', (d) => (shell.driverOutput += d));
    shell.known = new Set();
    try {
      await waitFor(() => fetch(`http://127.0.0.1:${port}/status`).then((r) => r.ok), { what: 'WebKitWebDriver' });

      const created = await shell.request('POST', '/session', {
        capabilities: {
          alwaysMatch: {
            acceptInsecureCerts,
            'webkitgtk:browserOptions': {
              binary: path.join(here, 'run-shell.sh'),
              args: [statusFile, binary, '--automation', '--data-dir', profile.dataDir, ...args],
            },
          },
        },
      });
      shell.session = created.sessionId;
      shell.pid = await waitFor(() => descendants(driver.pid).find((p) => p.comm === 'halvo-desktop')?.pid, {
        what: 'the shell process',
      });
      // The web processes outlive the shell for a moment and keep writing to the
      // profile; stop() ends every one seen.
      shell.known.add(shell.pid);
      shell.track();
      shell.tracker = setInterval(() => shell.track(), 250).unref();
      await shell.request('POST', `/session/${shell.session}/timeouts`, { script: 30000 });
    } catch (error) {
      await shell.stop();
      throw error;
    }
    return shell;
  }

  // A driver that never answers fails the call with what it printed, rather than the whole file at its time-out.
  async request(method, route, body) {
    const response = await fetch(`http://127.0.0.1:${this.port}${route}`, {
      method,
      headers: body ? { 'Content-Type': 'application/json' } : {},
      body: body ? JSON.stringify(body) : undefined,
      signal: AbortSignal.timeout(120000),
    }).catch((error) => {
      throw new Error(`WebDriver ${method} ${route}: ${error.message}\n${this.driverOutput}`);
    });
    const answer = await response.json().catch(() => ({}));
    if (!response.ok) {
      const detail = answer.value ? `${answer.value.error}: ${answer.value.message}` : response.status;
      throw new Error(`WebDriver ${method} ${route}: ${detail}\n${this.driverOutput}`);
    }
    return answer.value;
  }

  sessionRequest(method, route, body) {
    return this.request(method, `/session/${this.session}${route}`, body);
  }

  // Runs an async function body in the page and returns its result; a throw in
  // the page comes back as { error, isError } instead of failing the call.
  async evaluate(body, ...args) {
    const script = `
      const done = arguments[arguments.length - 1];
      const args = Array.prototype.slice.call(arguments, 0, -1);
      (async (...args) => { ${body} })(...args).then(
        (value) => done({ value: value === undefined ? null : value }),
        (e) => done({ error: e && e.message !== undefined ? e.message : String(e), isError: e instanceof Error }));`;
    const result = await this.sessionRequest('POST', '/execute/async', { script, args });
    return result;
  }

  // The page's value, or a thrown Error with the page's message.
  async value(body, ...args) {
    const result = await this.evaluate(body, ...args);
    if ('error' in result) throw new Error(`page: ${result.error}`);
    return result.value;
  }

  url() {
    return this.sessionRequest('GET', '/url');
  }

  title() {
    return this.sessionRequest('GET', '/title');
  }

  async waitForPage() {
    await waitFor(() => this.value('return document.readyState === "complete" && !!document.getElementById("app")'), {
      what: 'the console page',
    });
  }

  // Closes the window as its close button would.
  closeWindow() {
    this.track();
    return this.sessionRequest('DELETE', '/window').catch(() => {});
  }

  // Everything under the driver: the start script, the shell and its web
  // processes. They can all write to the profile.
  track() {
    for (const p of descendants(this.driver.pid)) this.known.add(p.pid);
    if (this.pid && isRunning(this.pid)) for (const p of descendants(this.pid)) this.known.add(p.pid);
  }

  // Gives the shell's window the keyboard, so that real key presses
  // (xdotool key ...) reach it even when other tests' windows are open.
  async focus() {
    const window = await waitFor(
      async () => {
        const { stdout } = await run('xdotool', ['search', '--onlyvisible', '--pid', String(this.pid), '--name', '^Halvo$']);
        return stdout.trim().split('\n').filter(Boolean).pop();
      },
      { what: 'the shell window' },
    );
    await run('xdotool', ['windowraise', window, 'windowfocus', '--sync', window]);
    return window;
  }

  signal(name) {
    this.track();
    process.kill(this.pid, name);
  }

  // The shell's exit status, once it has ended.
  async exitStatus(timeout = 15000) {
    await waitFor(() => existsSync(this.statusFile) && readFileSync(this.statusFile, 'utf8').trim() !== '', {
      timeout,
      what: 'the shell to exit',
    });
    return Number(readFileSync(this.statusFile, 'utf8').trim());
  }

  trayItem() {
    return TrayItem.of(this.pid);
  }

  // Ends the driver, the shell and its web processes; safe to call twice.
  async stop() {
    clearInterval(this.tracker);
    this.track();
    const left = [...(this.known ?? [])];
    for (const pid of left) {
      try {
        process.kill(pid, 'SIGKILL');
      } catch {}
    }
    await waitFor(() => left.every((pid) => !isRunning(pid)), { timeout: 5000, what: 'the shell to end' }).catch(
      () => {},
    );
    if (this.driver.exitCode === null) {
      const ended = new Promise((resolve) => this.driver.once('exit', resolve));
      this.driver.kill('SIGTERM');
      await Promise.race([ended, sleep(3000)]);
    }
  }
}

async function gdbus(...args) {
  const { stdout } = await run('gdbus', ['call', '--session', ...args]);
  return stdout.trim();
}

// The shell's menu-bar item as a tray host sees it on the session bus.
export class TrayItem {
  constructor(busName, objectPath) {
    this.busName = busName;
    this.objectPath = objectPath;
  }

  static async of(pid) {
    return waitFor(
      async () => {
        const names = await gdbus(
          '--dest', 'org.freedesktop.DBus', '--object-path', '/org/freedesktop/DBus',
          '--method', 'org.freedesktop.DBus.ListNames');
        for (const name of names.match(/':[0-9.]+'/g) ?? []) {
          const bus = name.slice(1, -1);
          const owner = await gdbus(
            '--dest', 'org.freedesktop.DBus', '--object-path', '/org/freedesktop/DBus',
            '--method', 'org.freedesktop.DBus.GetConnectionUnixProcessID', bus).catch(() => '');
          if (!owner.includes(`uint32 ${pid},`)) continue;
          const { stdout } = await run('gdbus', ['introspect', '--session', '--dest', bus, '--object-path',
            '/org/ayatana/NotificationItem', '--only-properties']).catch(() => ({ stdout: '' }));
          const node = stdout.match(/node (\w+)/);
          if (node) return new TrayItem(bus, `/org/ayatana/NotificationItem/${node[1]}`);
        }
        return null;
      },
      { what: 'the menu-bar item on the session bus' },
    );
  }

  async property(name) {
    return gdbus('--dest', this.busName, '--object-path', this.objectPath,
      '--method', 'org.freedesktop.DBus.Properties.Get', 'org.kde.StatusNotifierItem', name);
  }

  // [{ id, label, visible }] in menu order; separators have the label '-'.
  async menu() {
    const layout = await gdbus('--dest', this.busName, '--object-path', `${this.objectPath}/Menu`,
      '--method', 'com.canonical.dbusmenu.GetLayout', '--', '0', '-1', '[]');
    const entries = [];
    for (const match of layout.matchAll(/\((\d+), \{([^{}]*)\}, @av \[\]\)/g)) {
      const label = match[2].match(/'label': <'([^']*)'>/)?.[1];
      const separator = /'type': <'separator'>/.test(match[2]);
      const visible = !/'visible': <false>/.test(match[2]);
      entries.push({ id: Number(match[1]), label: separator ? '-' : label ?? '', visible });
    }
    return entries;
  }

  // The labels a tray host shows.
  async shown() {
    return (await this.menu()).filter((e) => e.visible).map((e) => e.label);
  }

  async click(label) {
    const entry = (await this.menu()).find((e) => e.label === label && e.visible);
    if (!entry) throw new Error(`no menu entry ${label}`);
    await gdbus('--dest', this.busName, '--object-path', `${this.objectPath}/Menu`,
      '--method', 'com.canonical.dbusmenu.Event', String(entry.id), 'clicked', '<0>', '0');
  }
}
