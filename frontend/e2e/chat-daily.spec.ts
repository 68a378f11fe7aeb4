import type { Page } from '@playwright/test';
import { test, expect } from './frame-fixture';
import { seriousViolations } from './support/axe';
import type { Sim } from './support/sim';

// Working with Velis all day, against halvo-sim at full speed: the session in the address, the
// task panel at every width, scrolling that respects the reader, messages to copy, edit and
// regenerate, failed sends, and long texts that stay in their cards.
test.use({ simArgs: ['--pace', '0'] });

test.beforeEach(async ({ page, signIn }) => {
  await signIn(page);
});

const field = (page: Page) => page.getByLabel('Message to Velis');
const lastReply = (page: Page) => page.getByTestId('assistant-message').last();
const log = (page: Page) => page.getByRole('log', { name: 'Conversation with Velis' });

async function send(page: Page, text: string) {
  await field(page).fill(text);
  await field(page).press('Enter');
}

async function requests(sim: Sim): Promise<Array<{ method: string; path: string; body: string }>> {
  return (await sim.control('requests')).json();
}

const chatPosts = async (sim: Sim) =>
  (await requests(sim))
    .filter((r) => r.method === 'POST' && r.path === '/agent/chat')
    .map((r) => JSON.parse(r.body));

test('the session and its draft stay through a reload; the rail finds a session by its title; export downloads the conversation', async ({
  page,
  sim,
}) => {
  await page.goto(`${sim.url}/#/chat`);
  await send(page, 'service:nginx');
  await expect(lastReply(page).getByTestId('reply-text')).toBeVisible();
  await expect(page).toHaveURL(/#\/chat\/[\w-]+$/);
  const address = page.url();
  await field(page).fill('half a thought');

  await page.reload();
  await expect(page).toHaveURL(address);
  await expect(page.getByTestId('user-message').first()).toHaveText('service:nginx');
  await expect(field(page)).toHaveValue('half a thought');
  await expect(page.getByTestId('chat-title')).toHaveText('service:nginx');

  // The rail, searched by title over what it holds.
  const rail = page.getByTestId('session-rail');
  await rail.getByLabel('Search sessions by title').fill('jellyfin');
  await expect(rail.getByRole('listitem')).toHaveCount(1);
  await rail.getByRole('button', { name: /Jellyfin stalls/ }).click();
  await expect(page).toHaveURL(/#\/chat\/31b18b58-cb66-57af-b270-1d18a9622c90$/);
  await expect(field(page)).toHaveValue('');
  await page.goBack();
  await expect(page).toHaveURL(address);
  await expect(field(page)).toHaveValue('half a thought');

  const download = page.waitForEvent('download');
  await page.getByRole('button', { name: 'Export' }).click();
  const file = await download;
  expect(file.suggestedFilename()).toMatch(/^velis-service-nginx-\d{4}-\d\d-\d\d\.md$/);
  const text = (await (await file.createReadStream()).toArray()).join('');
  expect(text).toMatch(/^# service:nginx\n/);
  expect(text).toContain('## You');
  expect(text).toContain('service:nginx');
});

test('at 1000 px the task panel opens from the toolbar, marked while a question waits, and the question is answered there', async ({
  page,
  sim,
}) => {
  await page.setViewportSize({ width: 1000, height: 900 });
  await page.goto(`${sim.url}/#/chat`);
  await expect(page.getByTestId('task-panel')).toHaveCount(0);
  await send(page, 'clean up old snapshots on pool:tank');
  const toggle = page.getByTestId('task-panel-toggle');
  await expect(toggle.getByTestId('question-badge')).toBeVisible();
  await expect(toggle).toHaveAccessibleName('Task panel — Velis is waiting for your answer');
  await toggle.click();

  const sheet = page.getByTestId('task-panel-sheet');
  const question = sheet.getByTestId('task-question');
  await expect(question).toContainText('How far back should I keep snapshots on pool:tank?');
  expect(await seriousViolations(page, 'chat with the task panel sheet open')).toEqual([]);
  await question.getByRole('button', { name: 'Keep the last 7 days' }).click();
  await expect(question).toHaveCount(0);
  await expect(toggle.getByTestId('question-badge')).toHaveCount(0);
  const answers = (await requests(sim))
    .filter((r) => r.path.endsWith('/answer'))
    .map((r) => JSON.parse(r.body));
  expect(answers).toEqual([{ answer: 'Keep the last 7 days' }]);

  // Below 768 px the rail is a sheet too.
  await page.keyboard.press('Escape');
  await page.setViewportSize({ width: 700, height: 900 });
  await expect(page.getByTestId('session-rail')).toHaveCount(0);
  await page.getByRole('button', { name: 'Sessions' }).click();
  await expect(page.getByTestId('rail-sheet').getByRole('button', { name: /Restart nginx/ })).toBeVisible();
});

test('scrolling up while a reply streams holds the place and offers jump to latest', async ({
  page,
  sim,
}) => {
  await page.goto(`${sim.url}/#/chat`);
  // A conversation long enough to scroll.
  await sim.control('chat/markdown', { bytes: 12_000, deltas: 20 });
  await send(page, 'the long report');
  await expect(lastReply(page)).toContainText('Section 20');
  await expect(field(page)).toBeEnabled();

  await sim.control('chat', {
    events: Array.from({ length: 30 }, (_, i) => ({
      type: 'text_delta',
      data: `Line ${i}.\n\n`,
      delay_ms: 150,
    })),
  });
  await send(page, 'count slowly');
  await expect(lastReply(page)).toContainText('Line 2.');
  await expect(page.getByTestId('jump-to-latest')).toHaveCount(0);

  // The reader scrolls up; the stream goes on to its end without pulling them back.
  await log(page).evaluate((el) => el.scrollBy(0, -1500));
  const held = await log(page).evaluate((el) => el.scrollTop);
  await expect(page.getByTestId('jump-to-latest')).toBeVisible();
  await expect(page.getByRole('button', { name: 'Stop' })).toHaveCount(0, { timeout: 15_000 });
  expect(Math.abs((await log(page).evaluate((el) => el.scrollTop)) - held)).toBeLessThan(5);
  await expect(page.getByTestId('jump-to-latest')).toBeVisible();

  await page.getByTestId('jump-to-latest').click();
  await expect(page.getByTestId('jump-to-latest')).toHaveCount(0);
  await expect(lastReply(page)).toContainText('Line 29.');
  // Back at the end, it follows again.
  await expect
    .poll(() => log(page).evaluate((el) => el.scrollHeight - el.scrollTop - el.clientHeight))
    .toBeLessThan(50);
});

test('a reply, a code block and the last reply go to the clipboard; edit and resend, regenerate, ↑ and Esc', async ({
  page,
  sim,
  context,
}) => {
  await context.grantPermissions(['clipboard-read', 'clipboard-write']);
  const clipboard = () => page.evaluate(() => navigator.clipboard.readText());
  await page.goto(`${sim.url}/#/chat`);
  await sim.control('chat', {
    events: [
      {
        type: 'text_delta',
        data: 'Run this:\n\n```sh\nsystemctl restart nginx --now --a-very-long-flag\n```\n',
      },
    ],
  });
  await send(page, 'how do I restart nginx');
  const reply = lastReply(page);
  await expect(reply.locator('pre')).toBeVisible();

  await reply.locator('.code-block').hover();
  await reply.getByRole('button', { name: 'Copy code' }).click();
  expect(await clipboard()).toBe('systemctl restart nginx --now --a-very-long-flag\n');
  await page.getByRole('button', { name: "Copy Velis's reply" }).click();
  expect(await clipboard()).toContain('Run this:');
  await page.evaluate(() => navigator.clipboard.writeText(''));
  await page.locator('body').press(process.platform === 'darwin' ? 'Meta+Shift+C' : 'Control+Shift+C');
  await expect.poll(clipboard).toContain('systemctl restart nginx');

  // Edit puts the last prompt in the field; sending it is a new message.
  await sim.control('requests/clear');
  await page.getByRole('button', { name: 'Edit and resend' }).click();
  await expect(field(page)).toHaveValue('how do I restart nginx');
  await expect(field(page)).toBeFocused();
  await field(page).fill('how do I restart nginx safely');
  await field(page).press('Enter');
  await expect(page.getByTestId('user-message').last()).toHaveText('how do I restart nginx safely');
  await expect(field(page)).toBeEnabled();
  // Regenerate sends the last prompt again; nothing is deleted.
  await page.getByRole('button', { name: 'Regenerate' }).click();
  await expect
    .poll(async () => (await chatPosts(sim)).map((b) => b.message))
    .toEqual(['how do I restart nginx safely', 'how do I restart nginx safely']);

  // ↑ in the empty field recalls the last prompt; Esc stops a reply.
  await expect(field(page)).toBeEnabled();
  await field(page).press('ArrowUp');
  await expect(field(page)).toHaveValue('how do I restart nginx safely');
  await field(page).fill('');
  await sim.control('chat', {
    events: [
      { type: 'text_delta', data: 'Starting' },
      { type: 'text_delta', data: ' never', delay_ms: 20_000 },
    ],
  });
  await send(page, 'slow one');
  await expect(lastReply(page)).toContainText('Starting');
  await page.keyboard.press('Escape');
  await expect(lastReply(page).getByTestId('reply-stopped')).toBeVisible();
  await expect(field(page)).toBeEnabled();
});

test('a failed send is marked with its reason and Retry, and Velis is not left working', async ({
  page,
  sim,
}) => {
  await page.goto(`${sim.url}/#/chat`);
  await sim.control('fault', { path: '/agent/chat', status: 500, body: { error: 'agent busy' }, times: 1 });
  await send(page, 'status of pool:tank');
  const failed = page.getByTestId('send-failed');
  await expect(failed).toContainText('Not sent: Server error (500): agent busy');
  await expect(page.getByTestId('typing')).toHaveCount(0);
  await expect(page.getByText('Velis is working…')).toHaveCount(0);
  await failed.getByRole('button', { name: 'Retry' }).click();
  await expect(failed).toHaveCount(0);
  await expect(page.getByTestId('user-message')).toHaveCount(1);
  await expect(lastReply(page).getByTestId('reply-text')).toContainText('pool:tank');
});

test('long texts stay inside their cards', async ({ page, sim }) => {
  const long = 'x'.repeat(400);
  const command = `ssh hv-01 ${'--flag=value '.repeat(230)}`;
  await sim.control('learning', {
    timeline: [{ verb: `restart_${'service_'.repeat(40)}`, successes: 1, total: 2 }],
    patterns: [
      {
        id: 'p1',
        pattern: `when ${'nothing-breaks-'.repeat(30)}`,
        applies_type: 'host',
        action: 'restart',
        confidence: 0.5,
      },
    ],
  });
  await page.goto(`${sim.url}/#/chat`);
  await sim.control('chat', {
    events: [
      {
        type: 'tool_use',
        data: { id: 's', name: 'get_state_snapshot', args: {} },
      },
      {
        type: 'tool_result',
        data: {
          id: 's',
          result: [
            { slug: 'a:b', type: `very-long-type-name-${'y'.repeat(80)}`, health: 'healthy' },
            { slug: 'c:d', type: 'host', health: 'down' },
          ],
        },
      },
      { execute: { target: 'host:web-01', verb: 'reboot', destructive: true, command } },
      {
        type: 'text_delta',
        data: `An unbroken word: ${long} and a table:\n\n| ${long} | b |\n|---|---|\n| 1 | 2 |\n`,
      },
    ],
  });
  await send(page, 'show me long things');
  const reply = lastReply(page);
  const card = reply.getByTestId('approval-card');
  await expect(card).toContainText('DESTRUCTIVE');
  await expect(reply.locator('[data-card-state="filled"]')).toBeVisible();

  // Each box's content lies inside the box.
  const inside = async (outer: string, inner: string) =>
    reply.evaluate(
      (root, [outerSel, innerSel]) => {
        const bad: string[] = [];
        for (const box of root.querySelectorAll(outerSel!)) {
          const edge = box.getBoundingClientRect();
          for (const el of box.querySelectorAll(innerSel!)) {
            const r = el.getBoundingClientRect();
            if (
              r.width > 0 &&
              (r.left < edge.left - 1 || r.right > edge.right + 1 || r.bottom > edge.bottom + 1)
            )
              bad.push(`${el.tagName} ${Math.round(r.right - edge.right)}px out`);
          }
        }
        return bad;
      },
      [outer, inner],
    );
  expect(await inside('[data-testid="approval-card"]', '*')).toEqual([]);
  expect(await inside('[data-card-state="filled"]', 'dt, dd, span')).toEqual([]);
  expect(await inside('[data-testid="reply-text"]', 'p, .table-block')).toEqual([]);
  // The command is held to a few lines, and shown whole on demand.
  const capped = card.getByTestId('capped-text');
  expect(await capped.evaluate((el) => el.getBoundingClientRect().height)).toBeLessThan(80);
  await card.getByRole('button', { name: /Show all/ }).click();
  await expect(card.getByRole('button', { name: 'Show less' })).toBeVisible();
  expect(await inside('[data-testid="approval-card"]', '*')).toEqual([]);

  await page.goto(`${sim.url}/#/learning`);
  const out = await page.getByTestId('learning-view').evaluate((root) => {
    const bad: string[] = [];
    for (const row of root.querySelectorAll('li')) {
      const edge = row.getBoundingClientRect();
      for (const el of row.querySelectorAll('span'))
        if (el.getBoundingClientRect().right > edge.right + 1) bad.push(el.textContent!.slice(0, 20));
    }
    return bad;
  });
  expect(out).toEqual([]);
});
