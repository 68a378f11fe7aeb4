// The notices of what Halvo Desktop is built from: every package of the console's lock file that
// is not only for development, and the C++ libraries the shell is built with (their Debian
// copyright files), each with its license text. The console's build carries the same list for the
// Settings view's About section (frontend/about-build.ts); the package carries it as a text file.
// The build bundles a subset of the console's packages, so the list errs on the side of more.
//   node third-party-licenses.mjs FRONTEND_DIR OUTPUT
import { execFileSync } from 'node:child_process';
import { existsSync, readFileSync, readdirSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { pathToFileURL } from 'node:url';

// The shell's libraries, by the Debian package that holds their copyright file, and how the shell has them.
const CPP_LIBRARIES = [
  ['nlohmann-json3-dev', 'nlohmann/json', 'compiled in'],
  ['libcpp-httplib0.11', 'cpp-httplib', 'linked'],
  ['libssl3', 'OpenSSL', 'linked'],
  ['libgtk-3-0', 'GTK 3', 'linked'],
  ['libwebkit2gtk-4.1-0', 'WebKitGTK', 'linked'],
  ['libayatana-appindicator3-1', 'Ayatana AppIndicator', 'linked'],
  ['libnotify4', 'libnotify', 'linked'],
  ['libglib2.0-0', 'GLib', 'linked'],
];

// [{ name, version, license, texts, part }] of the console's packages, sorted by name.
export function consoleNotices(frontend) {
  const lock = JSON.parse(readFileSync(path.join(frontend, 'package-lock.json'), 'utf8'));
  const seen = new Map();
  for (const [where, entry] of Object.entries(lock.packages ?? {})) {
    // The root entry, development tools and optional peers that were never installed.
    if (!where || entry.dev || entry.devOptional || entry.peer) continue;
    const folder = path.join(frontend, where);
    let manifest;
    try {
      manifest = JSON.parse(readFileSync(path.join(folder, 'package.json'), 'utf8'));
    } catch {
      throw new Error(`${where} is not installed; run npm ci in ${frontend}`);
    }
    const key = `${manifest.name} ${manifest.version}`;
    if (seen.has(key)) continue;
    const files = readdirSync(folder).filter((f) => /^(licen[cs]e|copying|notice)(\.|-|$)/i.test(f)).sort();
    const texts = files.map((f) => readFileSync(path.join(folder, f), 'utf8').trim());
    const license = typeof manifest.license === 'string' ? manifest.license : (entry.license ?? 'as its notice says');
    seen.set(key, { name: manifest.name, version: manifest.version, license, texts, part: 'console' });
  }
  return [...seen.values()].sort((a, b) => a.name.localeCompare(b.name) || a.version.localeCompare(b.version));
}

// The shell's C++ libraries whose copyright files this machine has, in the list's order.
export function shellNotices(docs = '/usr/share/doc') {
  const notices = [];
  for (const [deb, name, how] of CPP_LIBRARIES) {
    const file = path.join(docs, deb, 'copyright');
    if (!existsSync(file)) continue;
    const text = readFileSync(file, 'utf8').trim();
    // Machine-readable copyright files name the license of their first files paragraph.
    const license = /^License:\s*(.+)$/m.exec(text)?.[1]?.trim() ?? 'as its notice says';
    let version = deb;
    try {
      version = execFileSync('dpkg-query', ['-W', '-f=${Version}', deb], { encoding: 'utf8' }).trim() || deb;
    } catch {
      // not a Debian system: the package's name says which library it is
    }
    notices.push({ name, version, license, texts: [text], part: `shell, ${how}` });
  }
  return notices;
}

export function noticesText(notices) {
  let text = 'Halvo Desktop is built with these libraries, each under its own license.\n';
  for (const e of notices) {
    text += `\n${'='.repeat(78)}\n${e.name} ${e.version} (${e.part})\nLicense: ${e.license}\n`;
    for (const body of e.texts) text += `\n${body}\n`;
    if (!e.texts.length) text += '\nThe package carries no license file of its own.\n';
  }
  return text;
}

if (process.argv[1] && import.meta.url === pathToFileURL(path.resolve(process.argv[1])).href) {
  const [frontend, output] = process.argv.slice(2);
  if (!frontend || !output) {
    console.error('usage: third-party-licenses.mjs FRONTEND_DIR OUTPUT');
    process.exit(2);
  }
  try {
    writeFileSync(output, noticesText([...consoleNotices(frontend), ...shellNotices()]));
  } catch (error) {
    console.error(`third-party-licenses: ${error.message}`);
    process.exit(1);
  }
}
