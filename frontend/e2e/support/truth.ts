import { expect, type Page } from '@playwright/test';
import type { Sim } from './sim';

// The failures an operator meets on a real day, each as a way to bring it about through halvo-sim
// and a way to end it. A view's row in a truth table says where the view is and what it shows when
// all is well; every case then checks the view never shows a calm it cannot know, names what
// failed, and shows current data again by itself once the failure ends.
export interface FailureCase {
  name: string;
  // What the view must show while the failure lasts.
  shows: 'refused' | 'no-reply' | 'loading' | 'expired' | 'stale';
  // Text the failure must show somewhere in the page (the server's reason, a status).
  says?: RegExp;
  begin(sim: Sim, paths: readonly string[]): Promise<void>;
  end(sim: Sim): Promise<void>;
}

const fault = (sim: Sim, path: string, body: Record<string, unknown>) => sim.control('fault', { path, ...body });

async function eachPath(sim: Sim, paths: readonly string[], body: Record<string, unknown>): Promise<void> {
  for (const path of paths) await fault(sim, path, body);
}

const clear = async (sim: Sim) => {
  await sim.control('faults/clear');
};

export const failureCases: readonly FailureCase[] = [
  {
    name: 'a refused token (401)',
    shows: 'expired',
    says: /no longer accepts this token|Session expired/,
    begin: (sim) => eachPath(sim, ['/api/v1/*', '/agent/*'], { mode: 'status', status: 401, body: { error: 'token revoked' } }),
    end: clear,
  },
  {
    name: 'a forbidden request (403)',
    shows: 'refused',
    says: /Not allowed \(403\): viewer role/,
    begin: (sim, paths) => eachPath(sim, paths, { mode: 'status', status: 403, body: { error: 'viewer role' } }),
    end: clear,
  },
  {
    name: 'a server error with its reason (500)',
    shows: 'refused',
    says: /Server error \(500\): database is locked/,
    begin: (sim, paths) => eachPath(sim, paths, { mode: 'status', status: 500, body: { error: 'database is locked' } }),
    end: clear,
  },
  {
    name: 'a slow reply (5 s)',
    shows: 'loading',
    begin: (sim, paths) => eachPath(sim, paths, { mode: 'delay', delay_ms: 5_000, times: 1 }),
    end: async () => {},
  },
  {
    name: 'a request that never answers',
    shows: 'no-reply',
    says: /No reply from the server within 15 s/,
    begin: (sim, paths) => eachPath(sim, paths, { mode: 'hang' }),
    end: clear,
  },
  {
    name: 'the server stopped, then started again',
    shows: 'stale',
    says: /Reconnecting…/,
    begin: (sim) => sim.stop(),
    end: (sim) => sim.start().then(() => undefined),
  },
];

// The header says the link to the server in words.
export async function expectLink(page: Page, text: RegExp): Promise<void> {
  await expect(page.getByTestId('link-state')).toContainText(text);
}

// Nothing reads like an empty, healthy fleet: none of the view's empty texts is on screen.
export async function expectNoCalm(page: Page, emptyTexts: readonly string[]): Promise<void> {
  for (const text of emptyTexts) await expect(page.getByText(text, { exact: true })).toHaveCount(0);
}
