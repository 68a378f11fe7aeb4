import { test as base, type Page } from '@playwright/test';
import { Sim } from './support/sim';

// Every test gets a halvo-sim of its own; `signIn` puts the connection into the page's storage
// before it loads, as a finished connect would have left it (empty URL: the sim's own origin).
export const test = base.extend<{ sim: Sim; signIn: (page: Page) => Promise<void> }>({
  sim: async ({}, use) => {
    const sim = await new Sim().start();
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
