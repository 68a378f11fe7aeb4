import AxeBuilder from '@axe-core/playwright';
import type { Page } from '@playwright/test';

// Only what keeps someone from using the page fails the run; lesser findings are printed. A view's
// check can leave out toasts, which fade in and out and read as low contrast halfway.
export async function seriousViolations(page: Page, label: string, exclude: string[] = []) {
  let builder = new AxeBuilder({ page });
  for (const selector of exclude) builder = builder.exclude(selector);
  const results = await builder.analyze();
  const serious = results.violations.filter((v) => v.impact === 'serious' || v.impact === 'critical');
  const minor = results.violations.filter((v) => !serious.includes(v));
  if (minor.length)
    console.log(`${label}: minor findings`, minor.map((v) => `${v.id} (${v.impact})`).join(', '));
  return serious.map((v) => ({
    id: v.id,
    impact: v.impact,
    targets: v.nodes.map((n) => n.target.join(' ')),
  }));
}
