import { readFileSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import type { Page } from '@playwright/test';
import type { BundleReport } from '../bundle-report';
import { test, expect } from './frame-fixture';

const report: BundleReport = JSON.parse(
  readFileSync(
    path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../build-report/bundles.json'),
    'utf8',
  ),
);
const viewChunks = new Map(Object.entries(report.views).map(([folder, chunk]) => [chunk.file, folder]));

// Every script file the page asks for, by its name under assets/.
function scriptsOf(page: Page): string[] {
  const files: string[] = [];
  page.on('request', (request) => {
    const { pathname } = new URL(request.url());
    if (pathname.startsWith('/assets/') && pathname.endsWith('.js')) files.push(pathname.slice(1));
  });
  return files;
}

test.describe('view chunks', () => {
  test.beforeEach(async ({ page, signIn }) => {
    await signIn(page);
  });

  const routes: Array<[string, string, string]> = [
    ['#/overview', 'overview', 'operations/overview'],
    ['#/signals', 'signals', 'operations/signals'],
    ['#/entity/host:web-01', 'entity', 'operations/entity'],
    ['#/nowhere', 'chat', 'agent/chat'],
  ];
  for (const [hash, id, folder] of routes) {
    test(`opening ${hash} fetches its own view chunk and no other`, async ({ page, sim }) => {
      const scripts = scriptsOf(page);
      await page.goto(`${sim.url}/${hash}`);
      await expect(page.getByTestId('frame-content')).toHaveAttribute('data-content', id);
      await page.waitForLoadState('networkidle');
      const fetchedViews = scripts.map((file) => viewChunks.get(file)).filter(Boolean);
      expect(fetchedViews).toEqual([folder]);
    });
  }

  test('a chunk that fails to load offers Retry, which loads it', async ({ page, sim }) => {
    const signals = report.views['operations/signals']!.file;
    // A chunk with shared parts is fetched twice on the way (its preload and its import), so it
    // stays unreachable until the operator retries.
    let reachable = false;
    let served = 0;
    await page.route(`**/${signals}`, (route) => {
      if (!reachable) return route.abort('connectionreset');
      served += 1;
      return route.continue();
    });
    await page.goto(`${sim.url}/#/signals`);
    const failure = page.getByTestId('view-load-error');
    await expect(failure.getByRole('alert')).toContainText('This view could not be loaded.');
    reachable = true;
    await failure.getByRole('button', { name: 'Retry' }).click();
    await expect(failure).toHaveCount(0);
    expect(served).toBeGreaterThan(0);
    // The frame around the view kept working meanwhile.
    await expect(page.locator('header h1')).toHaveText('signals');
  });
});
