// Writes the notices of the libraries the console is built from: every package
// of its lock file that is not only for development, with its license text.
// The build bundles a subset of them, so the list errs on the side of more.
//   node third-party-licenses.mjs FRONTEND_DIR OUTPUT
import { readFileSync, readdirSync, writeFileSync } from 'node:fs';
import path from 'node:path';

const [frontend, output] = process.argv.slice(2);
if (!frontend || !output) {
  console.error('usage: third-party-licenses.mjs FRONTEND_DIR OUTPUT');
  process.exit(2);
}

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
    console.error(`third-party-licenses: ${where} is not installed; run npm ci in ${frontend}`);
    process.exit(1);
  }
  const key = `${manifest.name} ${manifest.version}`;
  if (seen.has(key)) continue;
  const files = readdirSync(folder).filter((f) => /^(licen[cs]e|copying|notice)(\.|-|$)/i.test(f)).sort();
  const texts = files.map((f) => readFileSync(path.join(folder, f), 'utf8').trim());
  const license = typeof manifest.license === 'string' ? manifest.license : (entry.license ?? 'as its notice says');
  seen.set(key, { name: manifest.name, version: manifest.version, license, texts });
}

const entries = [...seen.values()].sort((a, b) => a.name.localeCompare(b.name) || a.version.localeCompare(b.version));
let text =
  'The console that Halvo Desktop shows is built with these libraries, each under its own license.\n';
for (const e of entries) {
  text += `\n${'='.repeat(78)}\n${e.name} ${e.version}\nLicense: ${e.license}\n`;
  for (const body of e.texts) text += `\n${body}\n`;
  if (!e.texts.length) text += '\nThe package carries no license file of its own.\n';
}
writeFileSync(output, text);
