import { mkdirSync, writeFileSync } from 'node:fs';
import path from 'node:path';

// A seed folder for halvo-sim's --data, for cases the demo fleet lacks. Timestamps are written
// against the seed's reference instant, which halvo-sim moves to now.
export const SEED_REFERENCE = Date.parse('2026-12-01T12:00:00Z');

export function seedTime(minutesBefore: number): string {
  return new Date(SEED_REFERENCE - minutesBefore * 60_000).toISOString().replace(/\.\d{3}Z$/, 'Z');
}

export function writeFleet(folder: string, files: Record<string, unknown>): string {
  mkdirSync(folder, { recursive: true });
  for (const [name, value] of Object.entries(files))
    writeFileSync(path.join(folder, `${name}.json`), JSON.stringify(value, null, 1));
  return folder;
}
