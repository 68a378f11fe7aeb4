import { execFileSync } from 'node:child_process';

// Debian's chromium, or the one a setting names. Playwright cannot download browsers here.
export function chromiumPath(): string {
  const fromEnv = process.env.HALVO_CHROMIUM;
  if (fromEnv) return fromEnv;
  for (const name of ['chromium', 'chromium-browser', 'google-chrome']) {
    try {
      return execFileSync('sh', ['-c', `command -v ${name}`], { encoding: 'utf8' }).trim();
    } catch {
      // try the next name
    }
  }
  throw new Error('no Chromium found on PATH; set HALVO_CHROMIUM');
}
