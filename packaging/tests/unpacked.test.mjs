// The packages as a user gets them, unpacked into a temporary root (never
// installed on this machine): their fields, the icons, the shell's flags, and
// the shell started from there under Xvfb against the unpacked halvo-sim.
import assert from 'node:assert/strict';
import { execFileSync, spawn, spawnSync } from 'node:child_process';
import { copyFileSync, mkdtempSync, readFileSync, readdirSync, realpathSync, renameSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { Shell, makeProfile, waitFor } from '../../desktop/tests/e2e/harness.mjs';

const desktopDeb = process.env.HALVO_DESKTOP_DEB;
const simDeb = process.env.HALVO_SIM_DEB;
const appId = 'com.vantor.halvo-desktop';
const iconSizes = [16, 24, 32, 48, 64, 128, 256, 512];

const field = (deb, name) => execFileSync('dpkg-deb', ['--field', deb, name], { encoding: 'utf8' }).trim();

// The keys of a desktop entry's main group.
function desktopEntry(file) {
  const keys = {};
  let group = '';
  for (const line of readFileSync(file, 'utf8').split('\n')) {
    if (/^\[.*\]$/.test(line)) group = line;
    else if (group === '[Desktop Entry]' && line.includes('=')) keys[line.slice(0, line.indexOf('='))] = line.slice(line.indexOf('=') + 1);
  }
  return keys;
}

function pngSize(file) {
  const bytes = readFileSync(file);
  assert.equal(bytes.subarray(1, 4).toString('latin1'), 'PNG', `${file} is not a PNG`);
  return `${bytes.readUInt32BE(16)}x${bytes.readUInt32BE(20)}`;
}

// halvo-sim from the root; resolves once it listens, with its address and what it reported.
async function startSim(root, token) {
  const proc = spawn(path.join(root, 'usr/bin/halvo-sim'), ['--listen', '127.0.0.1:0', '--token', token, '--control'], {
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  let output = '';
  proc.stdout.on('data', (d) => (output += d));
  proc.stderr.on('data', (d) => (output += d));
  const url = await waitFor(() => /listening on (\S+)/.exec(output)?.[1], { what: `halvo-sim (${output})` }).catch(
    (error) => {
      proc.kill('SIGKILL');
      throw error;
    },
  );
  const control = (name) =>
    fetch(`${url}/__control/${name}`, { method: 'POST', headers: { 'Content-Type': 'application/json' }, body: '{}' }).then(
      (r) => r.json(),
    );
  return { url, output: () => output, control, stop: () => proc.kill('SIGTERM') };
}

// Without a display: what the flags print needs none.
const runShell = (root, ...args) => {
  const env = { ...process.env };
  delete env.DISPLAY;
  delete env.WAYLAND_DISPLAY;
  return spawnSync(path.join(root, 'usr/bin/halvo-desktop'), args, { encoding: 'utf8', env, timeout: 10000 });
};

describe('the unpacked packages', () => {
  let root;
  let entry;

  before(() => {
    assert.ok(desktopDeb && simDeb, 'HALVO_DESKTOP_DEB and HALVO_SIM_DEB name the packages');
    root = realpathSync(mkdtempSync(path.join(tmpdir(), 'halvo-unpacked-')));
    for (const deb of [desktopDeb, simDeb]) execFileSync('dpkg-deb', ['--extract', deb, root]);
    entry = desktopEntry(path.join(root, 'usr/share/applications', `${appId}.desktop`));
  });
  after(() => root && rmSync(root, { recursive: true, force: true }));

  test('carry one version, the one the shell reports, and the libraries they link', () => {
    const version = field(desktopDeb, 'Version');
    assert.equal(field(simDeb, 'Version'), version);
    assert.equal(runShell(root, '--version').stdout, `halvo-desktop ${version}\n`);
    const shellDepends = field(desktopDeb, 'Depends');
    for (const library of ['libwebkit2gtk-4.1-0', 'libgtk-3-0', 'libayatana-appindicator3-1', 'libcpp-httplib'])
      assert.match(shellDepends, new RegExp(`\\b${library}`), library);
    const simDepends = field(simDeb, 'Depends');
    assert.match(simDepends, /\blibcpp-httplib/);
    assert.doesNotMatch(simDepends, /webkit|gtk/);
  });

  test('--help explains flags and environment; a wrong command line gets the usage line and status 2', () => {
    const help = runShell(root, '--help');
    assert.equal(help.status, 0);
    for (const word of ['--data-dir DIR', '--automation', '--version', 'HALVO_DATA_DIR', 'HALVO_DEMO_API_URL'])
      assert.ok(help.stdout.includes(word), word);
    const usageLine = help.stdout.split('\n')[0];
    assert.match(usageLine, /^usage: halvo-desktop /);
    for (const [args, complaint] of [
      [['--no-such-flag'], 'unknown option --no-such-flag'],
      [['--data-dir'], '--data-dir needs a folder'],
      [['stray'], 'unexpected argument stray'],
    ]) {
      const wrong = runShell(root, ...args);
      assert.equal(wrong.status, 2, args.join(' '));
      assert.equal(wrong.stdout, '');
      assert.equal(wrong.stderr, `halvo-desktop: ${complaint}\n${usageLine}\n`);
    }
  });

  test('the entry\'s icon comes in every size, each as large as its folder says', () => {
    const hicolor = path.join(root, 'usr/share/icons/hicolor');
    const folders = readdirSync(hicolor).sort((a, b) => parseInt(a) - parseInt(b));
    assert.deepEqual(folders, [...iconSizes.map((n) => `${n}x${n}`), 'scalable']);
    for (const folder of folders) {
      const files = readdirSync(path.join(hicolor, folder, 'apps'));
      if (folder === 'scalable') {
        assert.deepEqual(files, [`${entry.Icon}.svg`]);
        assert.match(readFileSync(path.join(hicolor, folder, 'apps', files[0]), 'utf8'), /^<svg[^>]* viewBox=/);
      } else {
        assert.deepEqual(files, [`${entry.Icon}.png`]);
        assert.equal(pngSize(path.join(hicolor, folder, 'apps', files[0])), folder);
      }
    }
  });

  test('halvo-sim reads the demo fleet unpacked beside it', async () => {
    // Spoilt in this copy only: the complaint shows which copy was read.
    const skills = path.join(root, 'usr/share/halvo-sim/data/skills.json');
    const kept = readFileSync(skills);
    writeFileSync(skills, 'not json');
    const sim = await startSim(root, 'unpacked-token');
    try {
      await waitFor(() => sim.output().includes('halvo-sim: data skills.json: not valid JSON, skipped'), {
        timeout: 3000,
        what: `the complaint about skills.json (${sim.output()})`,
      });
    } finally {
      sim.stop();
      writeFileSync(skills, kept);
    }
  });

  test('the shell opens "Halvo" as the entry\'s window class, connects, and starts at login from its own path', async () => {
    const token = 'unpacked-token';
    const sim = await startSim(root, token);
    const profile = makeProfile();
    const binary = path.join(root, 'usr/bin/halvo-desktop');
    let shell;
    try {
      assert.doesNotMatch(sim.output(), /halvo-sim: data /);
      shell = await Shell.start({
        profile,
        binary,
        env: { HALVO_DEMO_API_URL: sim.url, HALVO_DEMO_TOKEN: token, XDG_CONFIG_HOME: path.join(profile.home, '.config') },
      });
      await shell.waitForPage();
      const window = await waitFor(
        () =>
          execFileSync('xdotool', ['search', '--onlyvisible', '--pid', String(shell.pid), '--name', '^Halvo$'], {
            encoding: 'utf8',
          }).trim(),
        { what: 'a window titled Halvo' },
      );
      const wmClass = execFileSync('xprop', ['-id', window, 'WM_CLASS'], { encoding: 'utf8' });
      const classes = [...wmClass.matchAll(/"([^"]*)"/g)].map((m) => m[1]);
      assert.ok(classes.includes(entry.StartupWMClass), `StartupWMClass ${entry.StartupWMClass}, window ${wmClass}`);

      // The console frame, fed by the unpacked server with the token it was handed.
      await waitFor(() => shell.value('return document.querySelector("header h1") !== null'), { what: 'the console' });
      await waitFor(
        async () => (await sim.control('requests')).some((r) => r.origin === 'halvo://app' && r.auth === 'valid'),
        { what: 'an authorised request from the shell' },
      );

      const autostart = path.join(profile.home, '.config/autostart', `${appId}.desktop`);
      await shell.value('return window.halvo.ConfigService.EnableAutoStart()');
      assert.equal(desktopEntry(autostart).Exec, `"${binary}"`);

      // An upgrade puts a new file in place under the running shell, as dpkg does.
      copyFileSync(binary, `${binary}.dpkg-new`);
      renameSync(`${binary}.dpkg-new`, binary);
      await shell.value('return window.halvo.ConfigService.EnableAutoStart()');
      assert.equal(desktopEntry(autostart).Exec, `"${binary}"`);
    } finally {
      await shell?.stop();
      sim.stop();
      profile.remove();
    }
  });
});
