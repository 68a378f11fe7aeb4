import { execFileSync } from 'node:child_process';
import { readFileSync } from 'node:fs';
import path from 'node:path';
import type { Plugin } from 'vite';
// @ts-expect-error a plain script of the packaging, without types
import { consoleNotices, shellNotices } from '../packaging/third-party-licenses.mjs';

// What the Settings view's About section tells of this build: about.json (the console's version and
// the build it came from) and licenses.json (the notices of everything Halvo Desktop is built from,
// gathered from the lock file and the shell's C++ libraries, as the packages carry them). Both are
// written at build time; the view fetches them when it is opened.
export function aboutThisBuild(): Plugin {
  const frontend = path.dirname(new URL(import.meta.url).pathname);
  return {
    name: 'halvo-about-this-build',
    apply: 'build',
    generateBundle() {
      const { version } = JSON.parse(readFileSync(path.join(frontend, 'package.json'), 'utf8')) as {
        version: string;
      };
      let build = 'unknown';
      try {
        build = execFileSync('git', ['-C', frontend, 'describe', '--always', '--dirty', '--abbrev=10'], {
          encoding: 'utf8',
          stdio: ['ignore', 'pipe', 'ignore'],
        }).trim();
      } catch {
        // outside a checkout
      }
      this.emitFile({ type: 'asset', fileName: 'about.json', source: JSON.stringify({ version, build }) });
      const notices = [...consoleNotices(frontend), ...shellNotices()];
      this.emitFile({ type: 'asset', fileName: 'licenses.json', source: JSON.stringify(notices) });
    },
  };
}
