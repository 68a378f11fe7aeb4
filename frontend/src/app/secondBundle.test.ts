import type { Component } from 'svelte';
import { expect, it } from 'vitest';
import { defineView } from './registry';
import { loadSecondBundle } from './secondBundle';

it('runs every view folder\'s settled work and swallows one that fails to load', async () => {
  let ran = false;
  const view = (whenSettled: () => Promise<unknown>) =>
    defineView({
      id: 'x',
      title: () => ({ kind: 'breadcrumb' }),
      load: () => Promise.reject<{ default: Component }>(new Error('not loaded here')),
      props: () => ({}),
      whenSettled,
    });
  const views = [
    view(() => Promise.reject(new Error('bundle missing'))),
    view(async () => {
      ran = true;
    }),
  ];
  await expect(loadSecondBundle(views)).resolves.toBeUndefined();
  expect(ran).toBe(true);
});
