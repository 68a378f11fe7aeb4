// The page's elements through WebDriver, for the shell's end-to-end tests.
import { waitFor } from './harness.mjs';

export async function element(shell, xpath) {
  const found = await waitFor(() => shell.sessionRequest('POST', '/element', { using: 'xpath', value: xpath }), {
    what: xpath,
  });
  return Object.values(found)[0];
}

export async function type(shell, xpath, text) {
  const id = await element(shell, xpath);
  await shell.sessionRequest('POST', `/element/${id}/clear`, {});
  await shell.sessionRequest('POST', `/element/${id}/value`, { text });
}

export async function click(shell, xpath) {
  const id = await element(shell, xpath);
  await shell.sessionRequest('POST', `/element/${id}/click`, {});
}
