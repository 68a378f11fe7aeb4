import { readFileSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import type { Page } from '@playwright/test';
import type { BundleReport } from '../bundle-report';
import { test, expect } from './frame-fixture';
import { consoleDir } from './support/sim';

const report: BundleReport = JSON.parse(
  readFileSync(
    path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../build-report/bundles.json'),
    'utf8',
  ),
);
const viewChunks = new Map(Object.entries(report.views).map(([folder, chunk]) => [chunk.file, folder]));

// Every file of a kind the page asks for, by its name under assets/.
function assetsOf(page: Page, extension = '.js'): string[] {
  const files: string[] = [];
  page.on('request', (request) => {
    const { pathname } = new URL(request.url());
    if (pathname.startsWith('/assets/') && pathname.endsWith(extension)) files.push(pathname.slice(1));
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
      const scripts = assetsOf(page);
      await page.goto(`${sim.url}/${hash}`);
      await expect(page.getByTestId('frame-content')).toHaveAttribute('data-content', id);
      await page.waitForLoadState('networkidle');
      const fetchedViews = scripts.map((file) => viewChunks.get(file)).filter(Boolean);
      expect(fetchedViews).toEqual([folder]);
    });
  }

  test('a start with a kept connection fetches each file and the summary once', async ({ page, sim }) => {
    // The host document hints the console's chunks ahead of the bundle, and the summary load
    // begun at start is the one the console keeps.
    const asked: string[] = [];
    page.on('request', (request) => {
      const { pathname } = new URL(request.url());
      if (pathname.startsWith('/assets/') || pathname === '/api/v1/dashboard/summary') asked.push(pathname);
    });
    await page.goto(`${sim.url}/#/signals`);
    await expect(page.getByTestId('frame-content')).toHaveAttribute('data-content', 'signals');
    await expect(page.getByTestId('approval-badge')).toBeVisible();
    await page.waitForLoadState('networkidle');
    const twice = asked.filter((file, index) => asked.indexOf(file) !== index);
    expect(twice).toEqual([]);
    expect(asked).toContain('/api/v1/dashboard/summary');
    expect(asked).toContain('/' + report.consoleStylesheet.file);
  });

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

// The host document's outline of the first screen, as painted while the first bundle is held back.
test.describe('start-up outline', () => {
  // The RGB of each point of a screenshot, decoded by the page itself.
  async function pixels(page: Page, points: Array<[number, number]>): Promise<number[][]> {
    const shot = (await page.screenshot()).toString('base64');
    return page.evaluate(
      async ({ shot, points }) => {
        const image = new Image();
        image.src = `data:image/png;base64,${shot}`;
        await image.decode();
        const canvas = Object.assign(document.createElement('canvas'), {
          width: image.width,
          height: image.height,
        });
        const context = canvas.getContext('2d')!;
        context.drawImage(image, 0, 0);
        return points.map(([x, y]) => [...context.getImageData(x, y, 1, 1).data.slice(0, 3)]);
      },
      { shot, points },
    );
  }

  const cases: Array<[string, boolean, Array<[number, number]>]> = [
    // The sidebar's band beside the inset card.
    [
      'the console outline',
      true,
      [
        [100, 450],
        [800, 450],
      ],
    ],
    // The vignette (the dark preference's): lighter at the centre than in the corner.
    [
      'the connect vignette',
      false,
      [
        [700, 450],
        [5, 5],
      ],
    ],
  ];
  for (const [name, connected, points] of cases) {
    test(`${name} shows before the bundle runs`, async ({ page, sim, signIn }) => {
      if (connected) await signIn(page);
      await page.emulateMedia({ colorScheme: 'dark' });
      await page.route(/\/assets\/index-[^/]+\.js$/, (route) => route.abort());
      await page.goto(`${sim.url}/`);
      await expect(page.locator('html')).toHaveAttribute('data-boot', connected ? 'console' : 'connect');
      const [lighter, darker] = await pixels(page, points);
      const sum = (rgb: number[]) => rgb.reduce((a, b) => a + b, 0);
      expect(sum(lighter!)).toBeGreaterThan(sum(darker!) + 8);
    });
  }
});

test.describe('stylesheets', () => {
  const consoleSheet = report.consoleStylesheet.file;

  test('the connect screen is styled without the console sheet', async ({ page, sim }) => {
    const sheets = assetsOf(page, '.css');
    await page.goto(`${sim.url}/`);
    const connect = page.getByRole('button', { name: 'Connect', exact: true });
    await expect(connect).toBeVisible();
    await page.waitForLoadState('networkidle');
    expect(sheets).toContain(report.stylesheet.file);
    expect(sheets).not.toContain(consoleSheet);
    // The primary button's fill, rounding and full width come from utilities.
    await expect(connect).toHaveCSS('background-color', 'oklch(0.922 0 0)');
    await expect(connect).toHaveCSS('border-radius', '8px');
    const [button, form] = await Promise.all([connect.boundingBox(), page.locator('form').boundingBox()]);
    expect(button?.width).toBe(form?.width);
  });

  test('the console sheet is in place once, before the framed console mounts', async ({
    page,
    sim,
    signIn,
  }) => {
    await signIn(page);
    // Whether the sheet applies at the moment the frame's content area enters the page.
    await page.addInitScript((file) => {
      const observer = new MutationObserver(() => {
        if (!document.querySelector('[data-testid="frame-content"]')) return;
        observer.disconnect();
        (window as { sheetAtMount?: boolean }).sheetAtMount = [...document.styleSheets].some((sheet) =>
          sheet.href?.endsWith(file),
        );
      });
      observer.observe(document, { childList: true, subtree: true });
    }, consoleSheet);
    const sheets = assetsOf(page, '.css');
    await page.goto(`${sim.url}/#/signals`);
    await expect(page.getByTestId('frame-content')).toHaveAttribute('data-content', 'signals');
    expect(await page.evaluate(() => (window as { sheetAtMount?: boolean }).sheetAtMount)).toBe(true);
    // The header's title is capitalised by a utility only the console sheet has.
    const linked = readFileSync(path.resolve(consoleDir, report.stylesheet.file), 'utf8');
    expect(linked).not.toContain('.capitalize{');
    await expect(page.getByTestId('frame-title')).toHaveCSS('text-transform', 'capitalize');

    await page.getByRole('link', { name: 'Overview' }).click();
    await expect(page.getByTestId('frame-content')).toHaveAttribute('data-content', 'overview');
    await page.waitForLoadState('networkidle');
    expect(sheets.filter((file) => file === consoleSheet)).toHaveLength(1);
  });
});
