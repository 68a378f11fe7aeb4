import { test, expect } from './frame-fixture';
import { seriousViolations } from './support/axe';

// Snippets as a hostile or careless server might mark them up, and what may reach the page of each.
const hostile: Array<[string, string, string]> = [
  ['link', '<a href="javascript:window.__hit=1">see <b>zebra</b></a>', 'see <b>zebra</b>'],
  ['image', '<img src="x" onerror="window.__hit=2">a <b>zebra</b> picture', 'a <b>zebra</b> picture'],
  ['script', '<script>window.__hit=3</script><b>zebra</b> herd', '<b>zebra</b> herd'],
  ['event attribute', '<b onmouseover="window.__hit=4" class="hit" id="x">zebra</b>', '<b>zebra</b>'],
  [
    'styles',
    '<style>body{display:none}</style><span style="font-size:40px">big</span> <b style="color:red">zebra</b>',
    'big <b>zebra</b>',
  ],
  ['bold inside a link', '<a href="https://evil.example"><b>zebra</b> crossing</a>', '<b>zebra</b> crossing'],
  [
    'other elements',
    '<iframe src="https://evil.example"></iframe><i>wild</i> <strong data-x="1" aria-hidden="true">zebra</strong>',
    'wild <strong>zebra</strong>',
  ],
];

test('knowledge: counters, Velis only, a document in its drawer, hostile snippets and a linked entity', async ({
  page,
  sim,
  signIn,
}) => {
  await signIn(page);
  await page.goto(`${sim.url}/#/knowledge`);
  const counter = (caption: string) => page.locator(`[data-counter="${caption}"]`);
  // The list is virtual: the rows near the window are in the page, each knowing the list's length.
  const rows = page.getByTestId('recent-list').locator('li[data-slug]');
  await expect(counter('Total notes')).toHaveText('14');
  await expect(counter('Written by Velis')).toHaveText('6');
  await expect(counter('Runbooks / investigations')).toHaveText('4 / 3');
  await expect(rows.first()).toHaveAttribute('aria-setsize', '14');

  // Velis only: counters and the list follow the source, and back.
  await page.getByRole('button', { name: 'All sources' }).click();
  await expect(page.getByRole('button', { name: 'Velis only' })).toBeVisible();
  await expect(rows).toHaveCount(6);
  await expect(counter('Total notes')).toHaveText('6');
  await expect(rows.filter({ hasText: 'learned by Velis' })).toHaveCount(6);
  await page.getByRole('button', { name: 'Velis only' }).click();
  await expect(rows.first()).toHaveAttribute('aria-setsize', '14');

  // An item opens as a document, drawn through the same Markdown path as every server text.
  await rows.filter({ hasText: 'CI runner killed by the OOM killer' }).getByRole('button').click();
  const document = page.getByRole('dialog', { name: 'CI runner killed by the OOM killer' });
  await expect(
    document.getByRole('heading', { name: 'CI runner killed by the OOM killer', level: 1 }),
  ).toBeVisible();
  await expect(document.locator('.markdown code').first()).toHaveText('lxc:ci-runner-01');
  expect(await seriousViolations(page, 'knowledge with a document open')).toEqual([]);
  await page.keyboard.press('Escape');
  await expect(document).toBeHidden();
  const asked = ((await (await sim.control('requests')).json()) as Array<{ path: string; query: string }>)
    .filter((r) => r.path === '/api/v1/knowledge/recent')
    .map((r) => r.query);
  expect(asked).toEqual(['', 'source=velis-agent', '']);

  await sim.control('knowledge', {
    items: hostile.map(([name, snippet], i) => ({
      slug: `doc:zebra-${i}`,
      title: `Zebra note: ${name}`,
      kind: i % 2 ? 'runbook' : 'investigation',
      snippet,
      linked_entities: i === 0 ? ['host:web-01'] : [],
    })),
  });
  const field = page.getByRole('searchbox', { name: 'Search knowledge' });
  await field.fill('zebra');
  await field.press('Enter');
  await expect(page.getByText(`${hostile.length} results for "zebra"`)).toBeVisible();
  const results = page.getByTestId('search-results');
  for (const [i, [name, , kept]] of hostile.entries()) {
    const snippet = results.locator(`li[data-slug="doc:zebra-${i}"] [data-testid="snippet"]`);
    expect(await snippet.evaluate((el) => el.innerHTML.trim()), name).toBe(kept);
  }
  await results.locator('[data-testid="snippet"] b').first().hover();
  expect(await page.evaluate(() => (window as { __hit?: number }).__hit)).toBeUndefined();

  expect(await seriousViolations(page, 'knowledge with results')).toEqual([]);

  await results.getByRole('button', { name: 'host:web-01' }).click();
  const drawer = page.getByRole('dialog', { name: 'host:web-01' });
  // The drawer's title and, once loaded, the panel's own heading both name the entity.
  await expect(drawer.getByRole('heading', { name: 'host:web-01' })).toHaveCount(2);
  await page.keyboard.press('Escape');
  await expect(drawer).toBeHidden();

  await page.getByRole('button', { name: 'Clear' }).click();
  await expect(field).toHaveValue('');
  await expect(rows.first()).toBeVisible();
  await field.fill('qqxyzzy');
  await field.press('Enter');
  await expect(page.getByText('No results found.')).toBeVisible();
});
