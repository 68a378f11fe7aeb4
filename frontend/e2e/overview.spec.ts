import type { Page } from '@playwright/test';
import { seriousViolations } from './support/axe';
import { test, expect } from './frame-fixture';

const counter = (page: Page, name: string) => page.getByTestId(`counter-${name}`);
const filter = (page: Page, value: string) => page.locator(`button[data-filter="${value}"]`);
const tasks = (page: Page) => page.getByTestId('task');

test('the overview counts the fleet and files its tasks', async ({ page, sim, signIn }) => {
  await signIn(page);
  await sim.control('summary', {
    entities_by_type: { host: 2, service: 3 },
    health: { healthy: 5, degraded: 2, down: 0, unknown: 1 },
    signals_by_severity: { critical: 0, warning: 2 },
    approvals_pending: 3,
  });
  await page.clock.install();
  await page.goto(`${sim.url}/#/overview`);

  await expect(counter(page, 'entities')).toHaveText('Entities 5 · 2 types');
  await expect(counter(page, 'health')).toHaveText('Health 5 / 8');
  await expect(counter(page, 'health').locator('[data-level]')).toHaveAttribute('data-level', 'degraded');
  await expect(counter(page, 'signals')).toHaveText('Signals 2');
  await expect(counter(page, 'signals').locator('[data-icon]')).toHaveAttribute(
    'data-icon',
    'triangle-alert',
  );
  await expect(counter(page, 'signals').locator('[data-icon]')).toHaveAttribute('data-level', 'warning');
  await expect(counter(page, 'approvals')).toHaveText('Approvals 3');
  await expect(counter(page, 'approvals').locator('strong')).toHaveClass(/text-destructive/);
  await expect(page.getByTestId('graph-backdrop')).toHaveAttribute('data-nodes', '117');

  // The demo fleet's ten sessions, by bucket.
  const counts = {
    all: 'All 10',
    running: 'Running 3',
    input: 'Needs input 1',
    done: 'Done 4',
    failed: 'Failed 2',
  };
  for (const [value, text] of Object.entries(counts)) await expect(filter(page, value)).toHaveText(text);
  await expect(tasks(page)).toHaveCount(10);
  await filter(page, 'failed').click();
  await expect(filter(page, 'failed')).toHaveAttribute('aria-pressed', 'true');
  await expect(tasks(page)).toHaveCount(2);
  // A finished task whose outcome is a failure is filed as failed.
  await expect(
    tasks(page).filter({ hasText: 'Free space on tank/backups' }).locator('[data-dot]'),
  ).toHaveAttribute('data-dot', 'destructive');
  await filter(page, 'input').click();
  await expect(tasks(page)).toHaveText([/Needs input\s*Replace the failing disk/]);
  await filter(page, 'all').click();
  expect(await seriousViolations(page, 'overview')).toEqual([]);

  // A burst of task events refreshes the list once; other events not at all.
  await page.waitForLoadState('networkidle');
  const refreshes: number[] = [];
  page.on('request', (r) => {
    if (new URL(r.url()).pathname === '/agent/sessions') refreshes.push(Date.now());
  });
  await sim.control('emit', {
    events: [
      { type: 'question.raised' },
      { type: 'entity.touched' },
      { type: 'question.raised' },
      { type: 'question.raised' },
    ],
  });
  await expect.poll(() => refreshes.length).toBe(1);
  await sim.control('emit', { type: 'signal.raised' });
  await page.clock.fastForward(2_000);
  await page.waitForLoadState('networkidle');
  expect(refreshes).toHaveLength(1);

  const prompt = page.getByRole('textbox', { name: 'Goal for Velis' });
  await prompt.fill('   ');
  await expect(page.getByRole('button', { name: 'Start task' })).toBeDisabled();
  await prompt.fill('line one');
  await prompt.press('Shift+Enter');
  await prompt.pressSequentially('line two');
  await expect(prompt).toHaveValue('line one\nline two');
  await expect(page).toHaveURL(/#\/overview$/);

  // A refused refresh keeps the counts it had, marked with their time and the server's reason.
  await sim.control('fault', {
    path: '/api/v1/dashboard/summary',
    mode: 'status',
    status: 503,
    body: { error: 'summary offline' },
  });
  await page.clock.fastForward(15_000);
  await expect(page.getByTestId('summary-stale')).toContainText(
    "couldn't refresh: Server error (503): summary offline",
  );
  await expect(counter(page, 'entities')).toHaveText('Entities 5 · 2 types');

  // A refused graph leaves the backdrop to its wash; the view works as before.
  await sim.control('fault', { path: '/api/v1/graph', mode: 'status', status: 500 });
  await page
    .getByRole('link', { name: /^Signals/ })
    .first()
    .click();
  await expect(page).toHaveURL(/#\/signals$/);
  const refused = page.waitForResponse((r) => new URL(r.url()).pathname === '/api/v1/graph');
  await page.goBack();
  expect((await refused).status()).toBe(500);
  await expect(page.getByTestId('graph-backdrop')).toHaveAttribute('data-nodes', '0');
  await expect(tasks(page)).toHaveCount(10);
});

test('the backdrop drifts at four drawings a second at rest, every frame while it follows the pointer, and holds one still frame under reduced motion', async ({
  page,
  sim,
  signIn,
}) => {
  await signIn(page);
  await page.addInitScript(() => {
    const counts = { frames: 0 };
    (window as unknown as { __backdrop: typeof counts }).__backdrop = counts;
    const clear = CanvasRenderingContext2D.prototype.clearRect;
    CanvasRenderingContext2D.prototype.clearRect = function (...args) {
      if (this.canvas.dataset.testid === 'graph-backdrop') counts.frames += 1;
      return clear.apply(this, args);
    };
  });
  await page.clock.install();
  await page.goto(`${sim.url}/#/overview`);
  await expect(page.getByTestId('graph-backdrop')).toHaveAttribute('data-nodes', '117');
  // An installed clock still follows real time, which on a loaded machine adds frames between the
  // counts; from here the page's time moves only when the test moves it.
  await page.clock.pauseAt(Date.now() + 1_000);
  const frames = () =>
    page.evaluate(() => (window as unknown as { __backdrop: { frames: number } }).__backdrop.frames);

  let before = await frames();
  await page.clock.runFor(1_000);
  expect((await frames()) - before).toBeGreaterThanOrEqual(3);
  expect((await frames()) - before).toBeLessThanOrEqual(5);

  // The camera eases towards the pointer for a few seconds, drawn on every frame meanwhile.
  await page.mouse.move(100, 100);
  before = await frames();
  await page.clock.runFor(1_000);
  // Well above the resting rate; the page's own work between frames under the test clock varies.
  expect((await frames()) - before).toBeGreaterThanOrEqual(12);
  expect((await frames()) - before).toBeLessThanOrEqual(33);

  // The switch itself draws the still frame; after it nothing more is drawn. The page hears of the
  // switch in real time, not on the installed clock, so wait until it has.
  await page.emulateMedia({ reducedMotion: 'reduce' });
  await expect
    .poll(async () => {
      const seen = await frames();
      await page.clock.runFor(200);
      return (await frames()) === seen;
    })
    .toBe(true);
  before = await frames();
  await page.clock.runFor(1_000);
  expect(await frames()).toBe(before);
});

test('a goal typed in the prompt starts a task in the chat, and a task row opens its conversation', async ({
  page,
  sim,
  signIn,
}) => {
  await signIn(page);
  await sim.control('chat', { events: [{ type: 'text_delta', data: 'On it.' }] });
  await page.goto(`${sim.url}/#/overview`);
  await expect(tasks(page)).toHaveCount(10);

  const prompt = page.getByRole('textbox', { name: 'Goal for Velis' });
  const sent = page.waitForRequest((r) => new URL(r.url()).pathname === '/agent/chat');
  await prompt.fill('  check the backups on pool:tank  ');
  await prompt.press('Enter');
  expect(JSON.parse((await sent).postData() ?? '{}')).toEqual({ message: 'check the backups on pool:tank' });
  // The chat puts the session the server names into the address.
  await expect(page).toHaveURL(/#\/chat(\/[\w-]+)?$/);
  await expect(page.getByTestId('user-message')).toHaveText('check the backups on pool:tank');
  await expect(page.getByTestId('assistant-message').last()).toHaveText('On it.');

  // Back on the overview the prompt is empty and the new task is listed first; a row opens its task.
  await page.goBack();
  await expect(prompt).toHaveValue('');
  await expect(tasks(page)).toHaveCount(11);
  await expect(tasks(page).first()).toContainText('check the backups on pool:tank');
  const id = '2f32d7b0-09f6-50b7-9ce7-745cc3fc3c88';
  const opened = page.waitForRequest((r) => new URL(r.url()).pathname === `/agent/sessions/${id}`);
  await tasks(page).filter({ hasText: 'Replace the failing disk' }).click();
  await opened;
  await expect(page).toHaveURL(new RegExp(`#/chat/${id}$`));
  await expect(page.getByTestId('user-message').first()).toBeVisible();
});
