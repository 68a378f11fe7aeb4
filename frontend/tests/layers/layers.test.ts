import path from 'node:path';
import { createRequire } from 'node:module';
import { cruise, type ICruiseResult } from 'dependency-cruiser';
import { describe, expect, it } from 'vitest';

const require = createRequire(import.meta.url);
const config = require('../../.dependency-cruiser.cjs');

// The layer rules over a small tree that breaks each of them once (a cycle is reported at one of
// its imports); the console itself is checked by the test command.
async function violations(baseDir: string): Promise<string[]> {
  const result = await cruise(['src'], {
    baseDir,
    ruleSet: { forbidden: config.forbidden },
    ...config.options,
    tsConfig: undefined,
    tsPreCompilationDeps: true,
    validate: true,
  });
  const output = result.output as ICruiseResult;
  return output.summary.violations.map((v) => `${v.rule.name}: ${v.from} → ${v.to}`).sort();
}

describe('the console layer rules', () => {
  it('refuse every upward import and every cycle of the fixture', async () => {
    expect(await violations(path.join(import.meta.dirname, 'fixture'))).toEqual([
      'app-reaches-views-through-registry: src/app/frame.ts → src/agent/chat/ChatView.ts',
      'data-knows-no-ui: src/data/records.ts → src/ui/badge.ts',
      'no-cycle: src/app/frame.ts → src/operations/signals/view.ts',
      'no-cycle: src/data/records.ts → src/ui/badge.ts',
      'view-declarations-stay-small: src/operations/signals/view.ts → src/operations/signals/SignalsView.ts',
      'views-below-app: src/operations/signals/SignalsView.ts → src/app/frame.ts',
    ]);
  });
});
