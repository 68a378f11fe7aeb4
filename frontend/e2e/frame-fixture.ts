import { test as base, type Page } from '@playwright/test';
import { Sim } from './support/sim';

// Every test gets a halvo-sim of its own; `signIn` puts the connection into the page's storage
// before it loads, as a finished connect would have left it (empty URL: the sim's own origin).
// `simArgs` adds halvo-sim flags for a file or a test: test.use({ simArgs: ['--pace', '0'] }).
export const test = base.extend<{ simArgs: string[]; sim: Sim; signIn: (page: Page) => Promise<void> }>({
  simArgs: [[], { option: true }],
  sim: async ({ simArgs }, use) => {
    const sim = await new Sim({ extraArgs: simArgs }).start();
    await use(sim);
    await sim.stop();
  },
  signIn: async ({ sim }, use) => {
    await use(async (page: Page) => {
      await page.addInitScript((token) => {
        localStorage.setItem('halvo_token', token);
        localStorage.setItem('halvo_api_url', '');
      }, sim.token);
    });
  },
});

export { expect } from '@playwright/test';
