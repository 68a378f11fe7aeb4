import type { Locator, Page } from '@playwright/test';
import { test, expect } from './frame-fixture';
import { seriousViolations } from './support/axe';

// Tool results as cards in the chat, against halvo-sim's Velis at full speed.
test.use({ simArgs: ['--pace', '0'] });

test.beforeEach(async ({ page, signIn }) => {
  await signIn(page);
});

const lastReply = (page: Page) => page.getByTestId('assistant-message').last();

async function send(page: Page, text: string) {
  const field = page.getByLabel('Message to Velis');
  await field.fill(text);
  await field.press('Enter');
}

// Each message makes Velis call one tool; its card, filled, carries the title and the label.
const tours: Array<[string, string, RegExp]> = [
  ['tell me about host:web-01', 'host:web-01', /^Entity: host:web-01 — host — healthy$/],
  [
    'how healthy is the fleet?',
    'Health summary',
    /^Health summary: \d+ entities — healthy \d+, degraded \d+, down \d+$/,
  ],
  ['show me the containers', 'LXC containers', /^LXC containers: \d+ total$/],
  ['list services', 'Entities', /^Entities: \d+ results$/],
  ['search runbooks for nginx', 'Knowledge', /^Knowledge: \d+ results$/],
  ['blast radius of host:hv-01', 'Blast radius', /^Blast radius: \d+ affected entities$/],
  ['what changed on host:web-01', 'Activity log', /^Activity log: \d+ entries$/],
  ['fleet snapshot please', 'Fleet snapshot', /^Fleet snapshot: \d+ entities$/],
  ['cpu of host:web-01', 'Metrics', /^Metrics: \d+ samples$/],
];

test('a conversation that calls all nine tools shows nine filled cards, each with its title', async ({
  page,
  sim,
}) => {
  await page.goto(`${sim.url}/#/chat`);
  for (const [message, title, label] of tours) {
    await send(page, message);
    const reply = lastReply(page);
    const card = reply.locator('[data-card-state]');
    await expect(card, message).toHaveAttribute('data-card-state', 'filled');
    await expect(card, message).toContainText(title);
    await expect(card, message).toHaveAccessibleName(label);
    // Every call of the reply is a card, so it has no tool group.
    await expect(reply.getByTestId('tool-group')).toHaveCount(0);
    await expect(page.getByLabel('Message to Velis')).toBeEnabled();
  }
  // Only the replies near the window are in the page; the last one, the metrics, is there.
  await expect(page.getByTestId('metric-chart')).toBeVisible();
  expect(await seriousViolations(page, 'chat with the nine cards')).toEqual([]);
});

test('a running call, a card asked for by __renderer, a failure, an empty list and null data', async ({
  page,
  sim,
}) => {
  await page.goto(`${sim.url}/#/chat`);
  // A call whose result never comes stays running.
  await sim.control('chat', {
    events: [
      { type: 'tool_use', data: { id: 'm1', name: 'query_metrics', args: { entity: 'host:web-01' } } },
    ],
  });
  await send(page, 'metrics that never arrive');
  await expect(lastReply(page).getByRole('status', { name: 'Loading metrics' })).toHaveText(
    'Metrics loading…',
  );

  await send(page, 'card variants of host:hv-01');
  const reply = lastReply(page);
  await expect(reply.getByRole('region', { name: /^Blast radius: \d+ affected entities$/ })).toContainText(
    'Directly affected',
  );
  await expect(
    reply.getByRole('alert', { name: 'Error loading entity: entity not found: host:hv-01-gone' }),
  ).toContainText('host:hv-01-gone');
  await expect(reply.getByRole('status', { name: 'Entities: no results' })).toHaveText('No entities found');
  await expect(reply.getByRole('status', { name: 'Fleet snapshot: no data' })).toHaveText(
    'Fleet snapshot no data',
  );
  await expect(reply.getByTestId('tool-group')).toHaveCount(0);
  expect(await seriousViolations(page, 'chat with the cards in their other forms')).toEqual([]);
});

test('without the second bundle the calls show in the tool group and the chat goes on', async ({
  page,
  sim,
}) => {
  await sim.control('fault', { path: '/assets/renderers-*', status: 404, body: { error: 'gone' } });
  const refused = page.waitForResponse(/\/assets\/renderers-/);
  await page.goto(`${sim.url}/#/chat`);
  expect((await refused).status()).toBe(404);

  await send(page, 'how healthy is the fleet?');
  const reply: Locator = lastReply(page);
  await expect(reply).toContainText('monitored entities are healthy');
  await expect(reply.locator('[data-card-state]')).toHaveCount(0);
  const header = reply.getByTestId('tool-group').getByRole('button');
  await expect(header).toContainText('1 tool');
  await expect(header).toContainText('get_health_summary');

  // The rest of the console is untouched.
  await page.getByRole('link', { name: 'Learning' }).click();
  await expect(page.getByTestId('metric-chart')).toBeVisible();
});
