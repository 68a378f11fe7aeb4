import type { Locator, Page } from '@playwright/test';
import { test, expect } from './frame-fixture';

// The knowledge-base explorer against halvo-sim's demo fleet: the graph (a canvas with a
// focusable stand-in per drawn node) and the table.

function graphOf(page: Page): Locator {
  return page.getByRole('application', { name: 'Entity graph' });
}

async function settled(page: Page): Promise<Locator> {
  const graph = graphOf(page);
  await expect(graph).toHaveAttribute('data-layout', 'settled', { timeout: 20_000 });
  return graph;
}

async function drawnSlugs(page: Page): Promise<string[]> {
  const slugs = await graphOf(page)
    .locator('button[data-node]')
    .evaluateAll((buttons) => buttons.map((button) => (button as HTMLElement).dataset.slug ?? ''));
  return slugs.sort();
}

async function drawnCounts(page: Page): Promise<{ nodes: number; edges: number }> {
  const text = (await page.locator('#entity-graph-summary').textContent()) ?? '';
  const [, nodes, edges] = /(\d+) entities and (\d+) relations/.exec(text) ?? [];
  return { nodes: Number(nodes), edges: Number(edges) };
}

function node(page: Page, slug: string): Locator {
  return graphOf(page).locator(`button[data-slug="${slug}"]`);
}

async function tableSlugs(page: Page): Promise<string[]> {
  const rows = page.getByTestId('entity-row');
  return (await rows.locator('[role="cell"]:first-child').allTextContents())
    .map((text) => text.trim())
    .sort();
}

// Its pixels now, kept in the page to compare with later.
async function snapshotCanvas(page: Page): Promise<void> {
  await page.evaluate(() => {
    const canvas = document.querySelector<HTMLCanvasElement>('[aria-label="Entity graph"] canvas')!;
    (window as unknown as { before: Uint8ClampedArray }).before = canvas
      .getContext('2d')!
      .getImageData(0, 0, canvas.width, canvas.height).data;
  });
}

// The box around every pixel that changed since the snapshot, in device pixels.
async function changedBox(page: Page): Promise<{ width: number; height: number; changed: number }> {
  return page.evaluate(() => {
    const canvas = document.querySelector<HTMLCanvasElement>('[aria-label="Entity graph"] canvas')!;
    const after = canvas.getContext('2d')!.getImageData(0, 0, canvas.width, canvas.height).data;
    const before = (window as unknown as { before: Uint8ClampedArray }).before;
    let minX = Infinity;
    let minY = Infinity;
    let maxX = -Infinity;
    let maxY = -Infinity;
    let changed = 0;
    for (let i = 0; i < after.length; i += 4) {
      if (after[i] === before[i] && after[i + 1] === before[i + 1] && after[i + 2] === before[i + 2])
        continue;
      changed += 1;
      const x = (i / 4) % canvas.width;
      const y = Math.floor(i / 4 / canvas.width);
      minX = Math.min(minX, x);
      maxX = Math.max(maxX, x);
      minY = Math.min(minY, y);
      maxY = Math.max(maxY, y);
    }
    return changed
      ? { width: maxX - minX + 1, height: maxY - minY + 1, changed }
      : { width: 0, height: 0, changed };
  });
}

test.describe('knowledge-base explorer', () => {
  test.beforeEach(async ({ page, signIn }) => {
    await signIn(page);
  });

  test('every layer shows the same entities in the graph and in the table', async ({ page, sim }) => {
    await page.goto(`${sim.url}/#/kb`);
    const layers = ['Fleet', 'Network', 'Services', 'Storage', 'Identity', 'Knowledge'];
    const inGraph = new Map<string, string[]>();
    await settled(page);
    for (const layer of layers) {
      await page.getByRole('group', { name: 'Layer' }).getByRole('button', { name: layer }).click();
      await expect(page.getByRole('button', { name: layer, pressed: true })).toBeVisible();
      await expect.poll(async () => (await drawnSlugs(page)).length).toBeGreaterThan(0);
      inGraph.set(layer, await drawnSlugs(page));
    }
    await page.getByRole('button', { name: 'Table' }).click();
    for (const layer of layers) {
      await page.getByRole('group', { name: 'Layer' }).getByRole('button', { name: layer }).click();
      await expect.poll(() => tableSlugs(page)).toEqual(inGraph.get(layer));
    }
  });

  test('the graph: search, type filters, selection, zoom, re-rooting and reset', async ({ page, sim }) => {
    await page.goto(`${sim.url}/#/kb`);
    await settled(page);
    const status = page.getByTestId('graph-status');
    await expect(status).toHaveText(/^19 nodes · \d+%$/);

    // Search: the matches keep their opacity and are marked, everything else fades.
    await page.getByRole('textbox', { name: 'Search / highlight' }).fill('WEB');
    await expect(node(page, 'host:web-01')).toHaveAttribute('data-match', 'search');
    const marks = await graphOf(page)
      .locator('button[data-node]')
      .evaluateAll((buttons) =>
        buttons.map((b) => [
          (b as HTMLElement).dataset.slug,
          (b as HTMLElement).dataset.match ?? '',
          (b as HTMLElement).dataset.opacity,
        ]),
      );
    for (const [slug, match, opacity] of marks) {
      if (match) expect(opacity).toBe('1');
      else expect([slug, opacity]).toEqual([slug, '0.1']);
    }
    await page.getByRole('textbox', { name: 'Search / highlight' }).fill('');

    // A node type switched off takes its nodes and their edges away.
    const before = await drawnCounts(page);
    await page.getByRole('button', { name: /^Nodes 5\/5/ }).click();
    const menu = page.getByRole('menu');
    await expect(menu.getByRole('menuitem', { name: 'Deselect all' })).toBeVisible();
    await menu.getByRole('menuitemcheckbox', { name: 'lxc' }).click();
    await expect(menu.getByRole('menuitem', { name: 'Select all' })).toBeVisible();
    await page.keyboard.press('Escape');
    await expect(page.getByRole('button', { name: /^Nodes 4\/5/ })).toBeVisible();
    const slugs = await drawnSlugs(page);
    expect(slugs.some((slug) => slug.startsWith('lxc:'))).toBe(false);
    const after = await drawnCounts(page);
    expect(after.nodes).toBe(before.nodes - 7);
    expect(after.edges).toBeLessThan(before.edges);
    await expect(status).toHaveText(/^12 nodes/);

    // A click on a node selects it; a click on the empty background clears the selection.
    await node(page, 'host:web-01').click({ force: true });
    const pane = page.getByTestId('detail-pane');
    await expect(pane.getByRole('heading', { name: 'host:web-01' })).toBeVisible();
    await expect(node(page, 'host:web-01')).toHaveAttribute('aria-current', 'true');
    // A related entity in the pane selects that one instead.
    await pane.getByRole('link', { name: 'service:nginx' }).first().click();
    await expect(pane.getByRole('heading', { name: 'service:nginx' })).toBeVisible();
    await expect(page).toHaveURL(/#\/kb$/);
    const box = (await graphOf(page).boundingBox())!;
    await page.mouse.click(box.x + 8, box.y + box.height - 40);
    await expect(pane).toContainText('Select an entity to see its detail.');
    // Keyboard: the stand-ins take arrows and Enter.
    await node(page, 'host:web-01').focus();
    await page.keyboard.press('Enter');
    await expect(pane.getByRole('heading', { name: 'host:web-01' })).toBeVisible();
    const focusedSlug = () =>
      page.evaluate(() => (document.activeElement as HTMLElement | null)?.dataset.slug);
    const reached = [];
    for (const key of ['ArrowLeft', 'ArrowUp', 'ArrowRight', 'ArrowDown']) {
      await page.keyboard.press(key);
      reached.push(await focusedSlug());
    }
    expect(reached.some((slug) => slug && slug !== 'host:web-01')).toBe(true);

    // Zoom stops at 600% and at 25%.
    const zoomIn = page.getByRole('button', { name: 'Zoom in' });
    for (let i = 0; i < 8; i++) await zoomIn.click();
    await expect(status).toHaveText(/ · 600%$/);
    const zoomOut = page.getByRole('button', { name: 'Zoom out' });
    for (let i = 0; i < 12; i++) await zoomOut.click();
    await expect(status).toHaveText(/ · 25%$/);
    await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
    await page.mouse.wheel(0, -100);
    await expect(status).toHaveText(/ · 30%$/);

    // Double-click re-roots: the root field follows, and out-of-layer neighbours come in dimmed.
    await page.getByRole('button', { name: 'Fit to view' }).click();
    // The node stand-ins move with the next painted frame; a forced click does not wait for them.
    await page.evaluate(
      () => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done))),
    );
    await node(page, 'host:web-01').dblclick({ force: true });
    await expect(page.getByRole('textbox', { name: 'Root entity' })).toHaveValue('host:web-01');
    // The double-click selected it too, which lights its neighbourhood; without a focus the
    // neighbours from outside the layer are dimmed.
    await page.getByRole('button', { name: 'Close detail panel' }).click();
    await expect(node(page, 'service:nginx')).toHaveAttribute('data-opacity', '0.4');
    // The reload switched every type back on.
    await expect(page.getByRole('button', { name: /^Nodes (\d+)\/\1/ })).toBeVisible();

    // Reset empties the root and the search and loads the whole layer again.
    await page.getByRole('textbox', { name: 'Search / highlight' }).fill('nas');
    await page.getByRole('button', { name: 'Reset' }).click();
    await expect(page.getByRole('textbox', { name: 'Root entity' })).toHaveValue('');
    await expect(page.getByRole('textbox', { name: 'Search / highlight' })).toHaveValue('');
    await settled(page);
    await expect(status).toHaveText(/^19 nodes/);
    await expect(node(page, 'service:nginx')).toHaveCount(0);
  });

  test('the table: mode and pane width kept, sorting both ways, filtering, keyboard selection', async ({
    page,
    sim,
  }) => {
    await page.goto(`${sim.url}/#/kb`);
    await expect(graphOf(page)).toBeVisible();
    await page.getByRole('button', { name: 'Table' }).click();
    await expect(page.getByTestId('table-count')).toHaveText('19 of 19');

    const handle = page.getByRole('separator', { name: 'Resize detail panel' });
    await expect(handle).toHaveAttribute('aria-valuenow', '420');
    const at = (await handle.boundingBox())!;
    await page.mouse.move(at.x + at.width / 2, at.y + 100);
    await page.mouse.down();
    await page.mouse.move(at.x + at.width / 2 - 60, at.y + 100, { steps: 4 });
    await page.mouse.move(at.x + at.width / 2 - 100, at.y + 100, { steps: 4 });
    await page.mouse.up();
    await expect(handle).toHaveAttribute('aria-valuenow', '520');
    await handle.press('ArrowRight');
    await expect(handle).toHaveAttribute('aria-valuenow', '504');

    // The pane's panel is fetched on first use; the first fetch fails here (whenever it comes),
    // Retry fetches it.
    let refusing = true;
    await page.route('**/assets/EntityDetailPanel-*.js', (route) =>
      refusing ? route.abort('connectionreset') : route.continue(),
    );
    await page.reload();
    await expect(page.getByTestId('table-count')).toHaveText('19 of 19');
    await expect(page.getByRole('separator', { name: 'Resize detail panel' })).toHaveAttribute(
      'aria-valuenow',
      '504',
    );
    expect((await page.getByTestId('detail-pane').boundingBox())!.width).toBeCloseTo(504, 0);

    // Each column sorts ascending on the first click and descending on the second.
    const healthRank: Record<string, number> = {
      '': -1,
      down: 0,
      degraded: 1,
      stale: 2,
      unknown: 3,
      healthy: 4,
    };
    const columns = ['Slug', 'Type', 'Name', 'State', 'Health'];
    for (const [index, column] of columns.entries()) {
      const cells = page.locator(`[data-testid="entity-row"] [role="cell"]:nth-child(${index + 1})`);
      const read = async () =>
        column === 'Health'
          ? (
              await cells.evaluateAll((tds) =>
                tds.map((td) => td.querySelector('[title]')?.getAttribute('title') ?? ''),
              )
            ).map((title) => healthRank[title.split(' — ')[0]!] ?? 3)
          : (await cells.allTextContents()).map((text) =>
              text.trim() === '—' ? '' : text.trim().toLowerCase(),
            );
      const header = page.getByRole('columnheader', { name: column });
      if (column !== 'Slug') await header.getByRole('button').click();
      await expect(header).toHaveAttribute('aria-sort', 'ascending');
      const ascending = await read();
      expect(ascending).toEqual([...ascending].sort((a, b) => (a < b ? -1 : a > b ? 1 : 0)));
      await header.getByRole('button').click();
      await expect(header).toHaveAttribute('aria-sort', 'descending');
      expect(await read()).toEqual([...ascending].reverse());
    }

    await page.getByRole('textbox', { name: 'Filter by slug or name' }).fill('  WEB ');
    await expect(page.getByTestId('table-count')).toHaveText('1 of 19');
    await page.getByRole('textbox', { name: 'Filter by slug or name' }).fill('');

    // Tab from the last header reaches the first row; Space opens it in the pane.
    await page.getByRole('columnheader', { name: 'Health' }).getByRole('button').focus();
    await page.keyboard.press('Tab');
    const first = page.getByTestId('entity-row').first();
    await expect(first).toBeFocused();
    const slug = (await first.locator('[role="cell"]').first().textContent())!.trim();
    await page.keyboard.press('Space');
    const pane = page.getByTestId('detail-pane');
    await expect(pane.getByRole('alert')).toContainText("The entity's detail could not be loaded.");
    refusing = false;
    await pane.getByRole('button', { name: 'Retry' }).click();
    await expect(pane.getByRole('heading', { name: slug })).toBeVisible();
    await expect(first).toHaveAttribute('aria-current', 'true');
    // The selection stays across mode and layer changes.
    await page.getByRole('button', { name: 'Graph' }).click();
    await page.getByRole('button', { name: 'Network' }).click();
    await expect(page.getByTestId('detail-pane')).toContainText(slug);
    expect(await page.evaluate(() => localStorage.getItem('halvo-kb-view'))).toBe('graph');
  });

  test('live reloads: a health change recolours one node and moves nothing; a typed root or a failed reload changes nothing', async ({
    page,
    sim,
  }) => {
    await page.goto(`${sim.url}/#/kb`);
    await settled(page);
    const status = await page.getByTestId('graph-status').textContent();
    await expect(node(page, 'host:web-01')).toHaveAttribute('data-fill', '#3fb950');
    await snapshotCanvas(page);
    const changed = await sim.control('health', { slug: 'host:web-01', health: 'down' });
    expect(changed.ok).toBe(true);
    await expect(node(page, 'host:web-01')).toHaveAttribute('data-fill', '#f85149');
    await expect(graphOf(page)).toHaveAttribute('data-layout', 'settled');
    await page.evaluate(
      () => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done))),
    );
    // Only the node's own disc changed colour: nothing else moved, and neither did the view.
    const box = await changedBox(page);
    expect(box.changed).toBeGreaterThan(0);
    expect(box.width).toBeLessThan(40);
    expect(box.height).toBeLessThan(40);
    await expect(page.getByTestId('graph-status')).toHaveText(status!);

    // A root being typed is not asked for: a live reload meanwhile still loads the whole graph.
    const graphRequests = async () =>
      ((await (await sim.control('requests')).json()) as Array<{ path: string; query: string }>)
        .filter((r) => r.path === '/api/v1/graph')
        .map((r) => r.query);
    await page.getByRole('textbox', { name: 'Root entity' }).fill('host:web');
    await sim.control('requests/clear');
    await sim.control('emit', { type: 'entity.updated', data: { slug: 'host:db-01' } });
    await expect.poll(graphRequests).toEqual(['depth=2&include=status']);

    // A reload that fails leaves the picture as it was.
    await sim.control('fault', { path: '/api/v1/graph', status: 503 });
    await snapshotCanvas(page);
    await sim.control('emit', { type: 'relationship.created', data: {} });
    await expect.poll(async () => (await graphRequests()).length).toBe(2);
    await page.evaluate(
      () => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done))),
    );
    expect((await changedBox(page)).changed).toBe(0);
    await expect(page.getByTestId('graph-status')).toHaveText(status!);
  });

  test('an edge naming an entity that is not in the answer leaves the rest drawn; a node can be dragged', async ({
    page,
    sim,
  }) => {
    await page.goto(`${sim.url}/#/kb`);
    await settled(page);
    const whole = await drawnCounts(page);
    await sim.control('graph', {
      extra_edges: [
        { source: 'host:web-01', target: 'host:gone', type: 'runs_on' },
        { source: 'host:nowhere', target: 'host:web-01', type: 'haunts' },
      ],
    });
    await page.reload();
    await settled(page);
    expect(await drawnCounts(page)).toEqual(whole);
    await expect(page.getByTestId('graph-status')).toHaveText(/^19 nodes/);
    await page.getByRole('button', { name: /^Edges/ }).click();
    await expect(page.getByRole('menuitemcheckbox', { name: 'runs_on' })).toBeVisible();
    await expect(page.getByRole('menuitemcheckbox', { name: 'haunts' })).toHaveCount(0);
    await page.keyboard.press('Escape');

    // Dragging a node moves it (the layout wakes, then rests again) and selects nothing.
    const web = node(page, 'host:web-01');
    const from = (await web.boundingBox())!;
    await page.mouse.move(from.x + from.width / 2, from.y + from.height / 2);
    await page.mouse.down();
    await expect(graphOf(page)).toHaveAttribute('data-layout', 'running');
    const end = { x: from.x + from.width / 2 - 150, y: from.y + from.height / 2 + 80 };
    for (let step = 1; step <= 10; step++)
      await page.mouse.move(from.x + from.width / 2 - step * 15, from.y + from.height / 2 + step * 8);
    // Held there: the node is drawn under the pointer while the rest of the layout moves.
    await page.waitForTimeout(300);
    const under = await page.evaluate((point) => {
      const canvas = document.querySelector<HTMLCanvasElement>('[aria-label="Entity graph"] canvas')!;
      const rect = canvas.getBoundingClientRect();
      const ratio = canvas.width / rect.width;
      const [r, g, b] = canvas
        .getContext('2d')!
        .getImageData(
          Math.round((point.x - rect.left) * ratio),
          Math.round((point.y - rect.top) * ratio),
          1,
          1,
        ).data;
      return [r, g, b];
    }, end);
    expect(under).toEqual([0x3f, 0xb9, 0x50]);
    await page.mouse.up();
    await settled(page);
    await expect(page.getByTestId('detail-pane')).toContainText('Select an entity to see its detail.');
  });
});
