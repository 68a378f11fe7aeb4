import { describe, expect, it } from 'vitest';
import { sheetOrderFault } from '../bundle-report';

const layers = '@layer properties;@layer theme,base,components,utilities;';
// Escaped braces and quotes in selectors and strings must not upset the reading of blocks.
const tricky = '.content-\\[\\"\\{\\"\\]{--tw-content:"{";content:var(--tw-content)}';
const console_ =
  layers +
  '@layer theme{:root{--a:1;--b:2}}' +
  `@layer utilities{.a{color:red}.c{top:0}.b{color:red}${tricky}@media (hover:hover){.h\\:a:hover{color:red}}}` +
  '.unlayered.svelte-1{color:blue}';

describe('the console sheet after the first-screen sheet', () => {
  const cases: Array<[string, string, RegExp | undefined]> = [
    [
      'a subset in the same order, neighbours joined by the minifier and fewer theme variables',
      layers +
        '@layer theme{:root{--a:1}}' +
        `@layer utilities{.a,.b{color:red}${tricky}}@layer utilities{@media (hover:hover){.h\\:a:hover{color:red}}}`,
      undefined,
    ],
    [
      'a utility the console sheet lacks',
      layers + '@layer utilities{.a{color:red}.d{left:0}}',
      /\.d\{left:0\} is missing/,
    ],
    [
      'two utilities the other way round',
      layers + '@layer utilities{.c{top:0}.a{color:red}}',
      /\.a\{color:red\} comes in another order/,
    ],
    [
      'the same utility under another condition',
      layers + '@layer utilities{@media (width>=48rem){.a{color:red}}}',
      /missing/,
    ],
    [
      'layers in another order',
      '@layer theme,base,components,utilities;@layer properties;',
      /order their layers differently/,
    ],
  ];
  it.each(cases)('%s', (_name, first, fault) => {
    const found = sheetOrderFault(first, console_);
    if (fault) expect(found).toMatch(fault);
    else expect(found).toBeUndefined();
  });
});
