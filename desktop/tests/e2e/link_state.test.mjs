// The shell with its server gone and back: the header says so in words, the shown view marks what
// it holds as old, and everything comes back by itself once the server answers again.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';

import { Shell, freePort, makeProfile, waitFor } from './harness.mjs';
import { simAt } from './sim.mjs';

const linkText = `return document.querySelector('[data-testid="link-state"]')?.textContent.trim() ?? ''`;
const staleNote = `return document.querySelector('[data-testid="stale-note"]')?.textContent.trim() ?? ''`;

describe('the link to the server', () => {
  test('stopped: said in words within 15 s, shown data marked old; started again: back by itself', async () => {
    const sim = simAt(await freePort(), 'e2e-token');
    await sim.start();
    const profile = makeProfile();
    const shell = await Shell.start({
      profile,
      env: { HALVO_DEMO_API_URL: sim.url, HALVO_DEMO_TOKEN: sim.token },
    });
    try {
      await shell.waitForPage();
      await shell.value('location.hash = args[0]', '#/signals');
      await waitFor(
        () => shell.value(`return document.querySelectorAll('[data-testid="signal"]').length > 0`),
        {
          what: 'the signals',
        },
      );
      await waitFor(async () => (await shell.value(linkText)) === 'Live', { what: 'a live link' });

      await sim.stop();
      const stopped = Date.now();
      await waitFor(async () => /^Reconnecting… \(since .+\)$/.test(await shell.value(linkText)), {
        timeout: 15_000,
        what: 'the header to say the link is lost',
      });
      assert.ok(Date.now() - stopped <= 15_000);
      // "As of 18:42 — reconnecting to the server", or the reason a reload failed meanwhile.
      await waitFor(
        async () => /^As of .+ — (reconnecting|couldn't refresh)/.test(await shell.value(staleNote)),
        {
          what: 'the signals marked as old',
        },
      );
      // What was shown stays on screen.
      assert.ok(await shell.value(`return document.querySelectorAll('[data-testid="signal"]').length > 0`));

      await sim.start();
      await waitFor(async () => (await shell.value(linkText)) === 'Live', {
        timeout: 30_000,
        what: 'the link back without a reload',
      });
      await waitFor(async () => (await shell.value(staleNote)) === '', { what: 'the old mark gone' });
      assert.equal(await shell.value('return location.hash'), '#/signals');
    } finally {
      await shell.stop();
      await sim.stop();
      profile.remove();
    }
  });
});
