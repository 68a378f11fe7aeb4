import type { Locator, Page } from '@playwright/test';
import { test, expect } from './frame-fixture';
import type { Sim } from './support/sim';
import { expectLink, expectNoCalm, failureCases, type FailureCase } from './support/truth';

// The agent's views under every failure case of the truth table: the chat, Knowledge, Learning and
// the task panel. Each case is brought about before the view opens (the stopped server once it
// shows), then ended; the view must show what it knows, never read as empty, name the reason, and
// show current data again by itself, or at its Retry, within 5 seconds and without a reload.
test.use({ simArgs: ['--pace', '0'] });

// "Restart nginx": four messages and a plan of four steps in the demo fleet.
const session = '0e4e364f-835a-5864-92a2-c7d37118f3d2';

interface ViewRow {
  name: string;
  hash: string;
  // The requests of the view the failure applies to (a trailing * is a prefix).
  paths: string[];
  // The view when all is well.
  ready(page: Page): Locator;
  // Where the view shows its state.
  scope(page: Page): Locator;
  // Texts that read as an empty, calm answer.
  calm: string[];
  // A view that reloads on a timer recovers by itself; one loaded once recovers at its Retry.
  recovers: 'itself' | 'retry';
}

const views: ViewRow[] = [
  {
    name: 'the chat',
    hash: `#/chat/${session}`,
    paths: [`/agent/sessions/${session}`],
    ready: (page) => page.getByTestId('user-message').first(),
    scope: (page) => page.getByTestId('messages'),
    calm: ['Your resident operator. Ask about the fleet, or tell it to act.', 'No sessions yet.'],
    recovers: 'itself',
  },
  {
    name: 'Knowledge',
    hash: '#/knowledge',
    paths: ['/api/v1/knowledge/*'],
    ready: (page) => page.locator('[data-counter="Total notes"]').filter({ hasText: '14' }),
    scope: (page) => page.getByTestId('knowledge-view'),
    calm: [
      'No knowledge yet.',
      'Velis hasn’t recorded any learnings yet — it will write them here as it solves problems.',
    ],
    recovers: 'retry',
  },
  {
    name: 'Learning',
    hash: '#/learning',
    paths: ['/api/v1/learning/*', '/api/v1/patterns', '/api/v1/skills'],
    ready: (page) => page.getByTestId('metric-chart'),
    scope: (page) => page.getByTestId('learning-view'),
    calm: [
      'No executions in the last 30 days yet.',
      'No executions yet.',
      'No patterns learned yet — patterns emerge once outcome feedback is recorded for repeated actions.',
      'No skills promoted yet.',
    ],
    recovers: 'retry',
  },
  {
    name: 'the task panel',
    hash: `#/chat/${session}`,
    paths: [`/agent/sessions/${session}/plan`, `/agent/sessions/${session}/questions`],
    ready: (page) => page.getByTestId('task-panel').getByTestId('plan-step').first(),
    scope: (page) => page.getByTestId('task-panel'),
    calm: [],
    recovers: 'retry',
  },
];

// Every failure the view shows has its own Retry; the operator presses them all.
async function retryAll(scope: Locator): Promise<void> {
  await scope.evaluate((root) => {
    for (const failure of root.querySelectorAll('[data-testid="load-failure"]'))
      for (const button of failure.querySelectorAll('button'))
        if (button.textContent?.trim() === 'Retry') button.click();
  });
}

async function caseOf(page: Page, sim: Sim, view: ViewRow, failure: FailureCase): Promise<void> {
  const scope = view.scope(page);
  const open = async () => {
    await page.goto('about:blank');
    await page.goto(`${sim.url}/${view.hash}`);
  };
  if (failure.shows === 'stale') {
    await open();
    await expect(view.ready(page)).toBeVisible();
    await failure.begin(sim, view.paths);
    await expectLink(page, failure.says!);
    // What was read stays, marked as old (a reload that met the stopping server says so).
    await expect(scope.getByTestId('stale-note').first()).toContainText(
      /As of .* — (reconnecting to the server|couldn't refresh: No reply from the server)/,
    );
    await expect(view.ready(page)).toBeVisible();
    await expectNoCalm(page, view.calm);
    await failure.end(sim);
    await expect(scope.getByTestId('stale-note')).toHaveCount(0, { timeout: 15_000 });
    await expect(view.ready(page)).toBeVisible({ timeout: 5_000 });
    return;
  }

  await failure.begin(sim, view.paths);
  await open();
  switch (failure.shows) {
    case 'expired':
      await expect(page.getByText(failure.says!)).toBeVisible();
      break;
    case 'refused':
      await expect(scope.getByTestId('load-failure').first()).toContainText(failure.says!);
      await expectNoCalm(page, view.calm);
      break;
    case 'loading':
      await expect(scope.getByTestId('load-pending').first()).toBeVisible();
      await expectNoCalm(page, view.calm);
      await expect(view.ready(page)).toBeVisible({ timeout: 10_000 });
      break;
    case 'no-reply':
      await expect(scope.getByTestId('load-pending').first()).toBeVisible();
      // Past the page's 15 s deadline for its own requests.
      await page.clock.fastForward(16_000);
      await expect(scope.getByTestId('load-failure').first()).toContainText(failure.says!);
      await expectNoCalm(page, view.calm);
      break;
  }
  await failure.end(sim);
  if (failure.shows === 'expired') {
    // A new sign-in: the connect screen, with the server filled in.
    await page.getByLabel('Bearer token').fill(sim.token);
    await page.getByRole('button', { name: 'Connect', exact: true }).click();
  } else if (view.recovers === 'retry') {
    await retryAll(scope);
  }
  await expect(view.ready(page)).toBeVisible({ timeout: 5_000 });
  await expect(scope.getByTestId('load-failure')).toHaveCount(0);
}

for (const view of views) {
  test(`${view.name} under every failure case shows what it knows and recovers`, async ({
    page,
    sim,
    signIn,
  }) => {
    test.setTimeout(150_000);
    await signIn(page);
    await page.clock.install();
    for (const failure of failureCases)
      await test.step(failure.name, async () => {
        await caseOf(page, sim, view, failure);
        await sim.control('faults/clear');
      });
  });
}
