import { seriousViolations } from './support/axe';
import { test, expect } from './frame-fixture';

test('the connect screen has no serious accessibility violations', async ({ page, sim }) => {
  await page.goto(`${sim.url}/`);
  await expect(page.getByRole('heading', { name: 'Connect to Halvo' })).toBeVisible();
  expect(await seriousViolations(page, 'connect screen')).toEqual([]);
});

test.describe('the console frame', () => {
  test.beforeEach(async ({ page, sim, signIn }) => {
    await signIn(page);
    await sim.control('summary', { approvals_pending: 3, signals_by_severity: { critical: 1, warning: 2 } });
  });

  test('has no serious accessibility violations, expanded, collapsed and with the drawer open', async ({
    page,
    sim,
  }) => {
    await page.goto(`${sim.url}/#/chat`);
    await expect(page.locator('header').getByRole('link', { name: '3 approvals' })).toBeVisible();
    await expect(page.getByTestId('stream-dot')).toHaveAttribute('title', 'event stream: open');
    expect(await seriousViolations(page, 'frame')).toEqual([]);

    await page.keyboard.press('Control+b');
    await expect(page.locator('[data-slot="sidebar"][data-state]')).toHaveAttribute(
      'data-state',
      'collapsed',
    );
    expect(await seriousViolations(page, 'collapsed frame')).toEqual([]);

    await page.getByRole('button', { name: 'Chat drawer' }).click();
    await expect(page.getByRole('dialog', { name: 'Velis chat' })).toBeVisible();
    expect(await seriousViolations(page, 'chat drawer')).toEqual([]);
  });

  test('has no serious accessibility violations on a narrow window with the sidebar sheet open', async ({
    page,
    sim,
  }) => {
    await page.setViewportSize({ width: 700, height: 900 });
    await page.goto(`${sim.url}/#/ops`);
    await expect(page.locator('header h1')).toHaveText('ops');
    expect(await seriousViolations(page, 'narrow frame')).toEqual([]);

    await page.getByRole('button', { name: 'Toggle Sidebar' }).click();
    await expect(page.getByRole('dialog', { name: 'Sidebar' })).toBeVisible();
    expect(await seriousViolations(page, 'sidebar sheet')).toEqual([]);
  });
});

test('the knowledge-base explorer has no serious accessibility violations in either mode', async ({
  page,
  sim,
  signIn,
}) => {
  await signIn(page);
  await page.goto(`${sim.url}/#/kb`);
  await expect(page.getByRole('application', { name: 'Entity graph' })).toHaveAttribute(
    'data-layout',
    'settled',
    {
      timeout: 20_000,
    },
  );
  await page
    .getByRole('application', { name: 'Entity graph' })
    .locator('button[data-slug="host:web-01"]')
    .focus();
  await page.keyboard.press('Enter');
  expect(await seriousViolations(page, 'explorer graph')).toEqual([]);

  await page.getByRole('button', { name: /^Nodes/ }).click();
  await expect(page.getByRole('menu')).toBeVisible();
  expect(await seriousViolations(page, 'explorer type menu')).toEqual([]);
  await page.keyboard.press('Escape');

  await page.getByRole('button', { name: 'Table' }).click();
  await expect(page.getByTestId('table-count')).toHaveText('19 of 19');
  expect(await seriousViolations(page, 'explorer table')).toEqual([]);
});

test.describe('the chat', () => {
  test.use({ simArgs: ['--pace', '0'] });

  test('has no serious accessibility violations with a reply, its tools open and an approval card, and in the drawer', async ({
    page,
    sim,
    signIn,
  }) => {
    await signIn(page);
    await page.goto(`${sim.url}/#/chat`);
    await expect(page.getByRole('heading', { name: 'Velis' })).toBeVisible();
    expect(await seriousViolations(page, 'empty chat')).toEqual([]);

    await page.getByLabel('Message to Velis').fill('restart service:nginx on host:web-01');
    await page.getByLabel('Message to Velis').press('Enter');
    await expect(page.getByTestId('approval-card')).toContainText('requires approval');
    await page.getByTestId('tool-group').getByRole('button', { expanded: false }).click();
    // The two lookups are cards; the group lists the action.
    await expect(page.getByRole('list', { name: '1 tool completed' })).toBeVisible();
    await expect(page.locator('[data-card-state="filled"]')).toHaveCount(2);
    expect(await seriousViolations(page, 'chat with a reply')).toEqual([]);

    await page.getByRole('button', { name: 'Chat drawer' }).click();
    const drawer = page.getByRole('dialog', { name: 'Velis chat' });
    await expect(drawer.getByTestId('approval-card')).toBeVisible();
    expect(await seriousViolations(page, 'chat drawer with a reply')).toEqual([]);
  });
});

test('toasts read well under either preference: the reason line, and error told from success by colour and icon', async ({
  page,
  sim,
  signIn,
}) => {
  await signIn(page);
  await page.goto(`${sim.url}/#/overview`);
  await expect(page.getByTestId('link-state')).toContainText('Live');
  // One change refused with a reason, one taken, both from the palette.
  await sim.control('fault', {
    path: '/api/v1/signals/sig_0001/ack',
    mode: 'status',
    status: 500,
    body: { error: 'database is locked' },
  });
  for (const query of ['ack pool_degraded', 'ack latency_high']) {
    await page.keyboard.press('Control+k');
    await page.keyboard.type(query);
    await expect(page.locator('[role="option"][aria-selected="true"]')).toContainText(/^\s*Acknowledge/);
    await page.keyboard.press('Enter');
  }
  const error = page.locator('[data-sonner-toast][data-type="error"]');
  const success = page.locator('[data-sonner-toast][data-type="success"]');
  await expect(error).toContainText('Acknowledge failed: pool_degraded on pool:tank');
  await expect(success).toContainText('Signal latency_high on service:jellyfin acknowledged');
  // A pointer over the toasts holds them open, spread out.
  await success.hover();
  await expect(error.locator('[data-description]')).toHaveText('Server error (500): database is locked');

  for (const scheme of ['light', 'dark'] as const) {
    await page.emulateMedia({ colorScheme: scheme });
    await expect(page.locator('[data-sonner-toaster]')).toHaveAttribute('data-sonner-theme', scheme);
    await expect.poll(() => error.evaluate((el) => getComputedStyle(el).opacity)).toBe('1');
    // A toast behind another fades its content out unless the stack is spread out under the pointer.
    await success.hover();
    await expect(error).toHaveAttribute('data-expanded', 'true');
    await expect
      .poll(() => error.locator('[data-description]').evaluate((el) => getComputedStyle(el).opacity))
      .toBe('1');
    expect(await seriousViolations(page, `error toast, ${scheme}`)).toEqual([]);
    const icons = await page.evaluate(() =>
      Object.fromEntries(
        [...document.querySelectorAll<HTMLElement>('[data-sonner-toast]')].map((toast) => [
          toast.dataset.type,
          {
            colour: getComputedStyle(toast.querySelector('[data-icon]')!).color,
            icon: toast.querySelector('[data-icon] svg')?.getAttribute('class') ?? '',
          },
        ]),
      ),
    );
    expect(icons.error!.icon).toContain('lucide-octagon-x');
    expect(icons.success!.icon).toContain('lucide-circle-check');
    expect(icons.error!.colour).not.toBe(icons.success!.colour);
  }
});
