import type { Page } from '@playwright/test';
import { test, expect } from './frame-fixture';
import { seriousViolations } from './support/axe';
import type { Sim } from './support/sim';

// The task panel beside the chat, fed by halvo-sim's scripted Velis and its live events.

test.beforeEach(async ({ page, signIn }) => {
  await signIn(page);
});

const field = (page: Page) => page.getByLabel('Message to Velis');
const panel = (page: Page) => page.getByTestId('task-panel');
const node = (page: Page, slug: string) => page.locator(`[data-testid="graph-node"][data-slug="${slug}"]`);

async function send(page: Page, text: string) {
  await field(page).fill(text);
  await field(page).press('Enter');
}

async function graphRequests(sim: Sim): Promise<string[]> {
  const list: Array<{ path: string; query: string }> = await (await sim.control('requests')).json();
  return list
    .filter((r) => r.path === '/api/v1/graph')
    .map((r) => new URLSearchParams(r.query).get('root') ?? '');
}

test.describe('at a human pace', () => {
  test.use({ simArgs: ['--pace', '0.5'] });

  test('a request to act: the plan moves, the graph shows the entities once, the summary counts', async ({
    page,
    sim,
  }) => {
    await page.goto(`${sim.url}/#/chat`);
    await send(page, 'restart service:nginx on host:web-01');

    const steps = panel(page).getByTestId('plan-step');
    await expect(steps).toHaveCount(3);
    await expect(panel(page).getByTestId('task-status')).toHaveText('Needs your input');
    await expect(panel(page).getByTestId('plan-count')).toHaveText('1/3');
    await expect(steps.nth(0)).toHaveAttribute('data-status', 'done');
    await expect(steps.nth(1)).toHaveAttribute('data-status', 'blocked');
    await expect(steps.nth(2)).toHaveAttribute('data-status', 'pending');

    // Both entities drawn once, with their relation; the ones touched pulse, then fade.
    await expect(node(page, 'service:nginx')).toHaveCount(1);
    await expect(node(page, 'host:web-01')).toHaveCount(1);
    await expect(page.getByTestId('graph-count')).toHaveText(/entities/);
    await expect(page.locator('[aria-label="Session entity graph"] line title')).toContainText(['runs_on']);
    await expect(node(page, 'service:nginx')).toHaveAttribute('data-touched', '');
    await expect(page.getByTestId('now-touching')).toBeVisible();
    // A health change of a touched entity is written above its node.
    await sim.control('health', { slug: 'service:nginx', health: 'degraded' });
    await expect(node(page, 'service:nginx').getByTestId('health-diff')).toHaveText('healthy → degraded');
    await expect(node(page, 'service:nginx')).not.toHaveAttribute('data-touched', '', { timeout: 15_000 });

    await page.getByTestId('approval-card').getByRole('button', { name: 'Approve' }).click();
    await expect(steps.nth(1)).toHaveAttribute('data-status', 'running');
    await expect(steps.nth(1)).toHaveAttribute('data-status', 'done', { timeout: 15_000 });
    await expect(steps.nth(2)).toHaveAttribute('data-status', 'done');
    await expect(panel(page).getByTestId('plan-count')).toHaveText('3/3');
    await expect(panel(page).getByTestId('plan-bar')).toHaveAttribute('style', /width: 100%/);
    await expect(panel(page).getByTestId('task-status')).toHaveText('Done');
    await expect(panel(page).getByTestId('task-outcome')).toBeVisible();

    // Refetched as the status moved on: one completed execution.
    const summary = panel(page).getByTestId('session-summary');
    await expect(summary.getByTestId('summary-count')).toHaveText('1 action');
    await summary.getByRole('button', { name: /This session/ }).click();
    await expect(summary.getByTestId('summary-statuses')).toHaveText('completed × 1');

    // Each slug was asked for once, however often the conversation named it.
    const roots = await graphRequests(sim);
    expect(roots.filter((r) => r === 'service:nginx')).toHaveLength(1);
    expect(roots.filter((r) => r === 'host:web-01')).toHaveLength(1);

    // A click selects and dims the rest; the detail opens the drawer.
    await node(page, 'host:web-01').click();
    const details = page.getByTestId('graph-details');
    await expect(details.getByText('host:web-01', { exact: true })).toBeVisible();
    await expect(details.getByText('Relations (1)')).toBeVisible();
    await details.getByRole('button', { name: 'Full detail' }).click();
    await expect(page.getByTestId('entity-drawer')).toContainText('web-01');

    // A plan step's target opens the drawer as well, and a double click on a node straight away.
    await page.keyboard.press('Escape');
    await steps.nth(0).getByRole('button').click();
    await expect(page.getByTestId('entity-drawer')).toContainText('nginx');
    await page.keyboard.press('Escape');
    await expect(page.getByTestId('entity-drawer')).toHaveCount(0);
    await node(page, 'host:web-01').dblclick();
    await expect(page.getByTestId('entity-drawer')).toContainText('web-01');
  });
});

test.describe('at full speed', () => {
  test.use({ simArgs: ['--pace', '0'] });

  test('a question: shown with its answer box, answered by an option, and the agent goes on; no serious axe findings', async ({
    page,
    sim,
  }) => {
    await page.goto(`${sim.url}/#/chat`);
    await send(page, 'clean up old snapshots on pool:tank');

    const question = panel(page).getByTestId('task-question');
    await expect(question).toContainText('How far back should I keep snapshots on pool:tank?');
    await expect(question.getByPlaceholder('Or type an answer…')).toBeVisible();
    await expect(question.getByRole('button', { name: 'Send' })).toBeDisabled();
    await expect(node(page, 'pool:tank')).toHaveCount(1);
    await expect(panel(page).getByTestId('plan-step')).toHaveCount(2);

    expect(await seriousViolations(page, 'chat with the task panel')).toEqual([]);
    await page.screenshot({ path: 'test-results/taskpanel-question-1400.png' });

    await question.getByPlaceholder('Or type an answer…').fill('something else');
    await question.getByRole('button', { name: 'Keep the last 7 days' }).click();
    await expect(question).toHaveCount(0);
    const answers: Array<{ path: string; body: string }> = await (await sim.control('requests')).json();
    expect(answers.filter((r) => r.path.endsWith('/answer')).map((r) => JSON.parse(r.body))).toEqual([
      { answer: 'Keep the last 7 days' },
    ]);
    // Velis carries on with the answer: the decision step is done and the clean-up is added.
    const steps = panel(page).getByTestId('plan-step');
    await expect(steps).toHaveCount(3);
    await expect(steps.nth(1)).toHaveAttribute('data-status', 'done');
    await expect(steps.nth(2)).toContainText('Prune snapshots on pool:tank');
  });

  test('a 50 KB reply streaming in asks for no slug again and does not rebuild the graph on every piece', async ({
    page,
    sim,
  }) => {
    await page.goto(`${sim.url}/#/chat`);
    await send(page, 'service:nginx');
    await expect(node(page, 'service:nginx')).toHaveCount(1);
    await expect(page.getByTestId('session-graph')).not.toHaveAttribute('data-builds', '0');
    const builds = await page.getByTestId('session-graph').getAttribute('data-builds');
    await expect(field(page)).toBeEnabled();

    await sim.control('requests/clear');
    await sim.control('chat/markdown', { bytes: 50_000, deltas: 400 });
    await send(page, 'write the long report');
    await expect(page.getByTestId('assistant-message').last()).toContainText('Section 90');
    await expect(page.getByRole('button', { name: 'Stop' })).toHaveCount(0);

    // The reply names service:nginx a hundred times and hosts the fleet does not have.
    const roots = await graphRequests(sim);
    expect(roots).not.toContain('service:nginx');
    expect(new Set(roots).size).toBe(roots.length);
    // The graph shows the latest mentions; the report's hundreds of hosts move that window once at
    // most (an earlier entity leaves it), never once a piece.
    const after = await page.getByTestId('session-graph').getAttribute('data-builds');
    expect(Number(after) - Number(builds)).toBeLessThanOrEqual(1);
    await expect(node(page, 'service:nginx')).toHaveCount(1);
  });

  test('after a server restart the panel picks up the new, lower event numbering', async ({ page, sim }) => {
    await page.goto(`${sim.url}/#/chat`);
    await send(page, 'service:nginx');
    await expect(node(page, 'service:nginx')).toHaveCount(1);
    const sessions = await fetch(`${sim.url}/agent/sessions`, {
      headers: { Authorization: `Bearer ${sim.token}` },
    });
    const session: string = (await sessions.json()).sessions[0].id;
    // Ids well past where the restarted server begins.
    await sim.control('emit', {
      events: Array.from({ length: 40 }, () => ({ type: 'entity.updated', data: {} })),
    });

    await sim.restart();
    const step = { id: 'r1', seq: 1, title: 'Picked up after the restart' };
    // The stream comes back on its own; until then an event is simply not heard, so send again.
    await expect(async () => {
      await sim.control('emit', { type: 'plan.proposed', correlation_id: session, data: { steps: [step] } });
      await expect(panel(page).getByTestId('plan-step')).toContainText(step.title, { timeout: 1_000 });
    }).toPass({ timeout: 20_000 });
  });
});
