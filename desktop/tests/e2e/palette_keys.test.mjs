// The console's keys pressed on the real window (xdotool through the X server): neither the
// window's menus nor the web view's editing keys take the palette's.
import { execFileSync } from 'node:child_process';
import { describe, test } from 'node:test';

import { Shell, makeProfile, waitFor } from './harness.mjs';
import { startSim } from './sim.mjs';

describe('the console\'s keys', () => {
  test('Ctrl+K opens the palette, a slug and Enter open the entity, g then s goes to Signals', async () => {
    const sim = await startSim();
    const profile = makeProfile();
    const shell = await Shell.start({ profile, env: { HALVO_DEMO_API_URL: sim.url, HALVO_DEMO_TOKEN: sim.token } });
    const keys = (...args) => execFileSync('xdotool', args);
    const hash = () => shell.value('return location.hash');
    try {
      await shell.waitForPage();
      await shell.value('location.hash = args[0]', '#/overview');
      await waitFor(() => shell.value(`return document.querySelector('header h1')?.textContent === 'overview'`), {
        what: 'the overview',
      });
      await shell.focus();
      keys('key', '--clearmodifiers', 'ctrl+k');
      await waitFor(() => shell.value(`return document.activeElement?.getAttribute('aria-label') === 'Search'`), {
        what: 'the palette',
      });
      keys('type', '--delay', '30', 'web01');
      const selected = `return document.querySelector('[role="option"][aria-selected="true"]')?.dataset.key`;
      await waitFor(async () => (await shell.value(selected)) === 'entity:host:web-01', { what: 'host:web-01 first' });
      keys('key', 'Return');
      await waitFor(async () => (await hash()) === '#/entity/host:web-01', { what: "the entity's page" });
      keys('key', 'g', 's');
      await waitFor(async () => (await hash()) === '#/signals', { what: 'the signals view' });
      keys('key', 'question');
      await waitFor(
        () => shell.value(`return [...document.querySelectorAll('[role="dialog"]')].some((d) => d.textContent.includes('Go to Signals'))`),
        { what: 'the sheet of shortcuts' },
      );
    } finally {
      await shell.stop();
      sim.stop();
      profile.remove();
    }
  });
});
