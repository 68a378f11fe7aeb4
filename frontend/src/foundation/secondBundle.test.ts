import { expect, it, vi } from 'vitest';
import { loadSecondBundle } from './secondBundle';

vi.mock('../agent/renderers/index', () => {
  throw new Error('bundle missing');
});

it('swallows a second bundle that fails to load', async () => {
  await expect(loadSecondBundle()).resolves.toBeUndefined();
});
