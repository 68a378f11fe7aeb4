import { mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { gzipSync } from 'node:zlib';
import type { OutputAsset, OutputBundle } from 'rolldown';
import type { Plugin } from 'vite';

// What the first screen may cost: the first bundle and the stylesheet the host document links.
export const TARGETS = { firstBundle: 300_000, stylesheet: 50_000 } as const;

export interface BundleReport {
  firstBundle: { file: string; bytes: number; gzip: number };
  // The one the host document links; the others come with the chunks that import them.
  stylesheet: { file: string; bytes: number; gzip: number };
  // The framed console's, with every utility the console uses.
  consoleStylesheet: { file: string; bytes: number; gzip: number };
  stylesheets: Array<{ file: string; bytes: number; gzip: number }>;
  // Keyed by the view's folder, such as "operations/signals".
  views: Record<string, { file: string; bytes: number; gzip: number }>;
  shared: Array<{ name: string; file: string; bytes: number; gzip: number }>;
}

const FIRST_SCREEN_SHEET = path.resolve(import.meta.dirname, 'src/first-screen.css');
const CONNECT_SCREEN = '/src/app/connect/ConnectScreen.svelte';
const FRAMED_CONSOLE = '/src/app/frame/ConsoleLayout.svelte';

const viewFolder = /\/src\/((?:operations|agent)\/[^/]+)\/[^/]+\.svelte$/;

function sized(file: string, source: string | Uint8Array) {
  const bytes = typeof source === 'string' ? Buffer.byteLength(source) : source.byteLength;
  return { file, bytes, gzip: gzipSync(source).byteLength };
}

// The top-level items of a stylesheet: a rule or at-rule with its block, or a statement such as
// `@layer a, b;`. Comments are dropped; strings and escapes are kept whole.
function cssItems(css: string): Array<{ prelude: string; block?: string }> {
  const items: Array<{ prelude: string; block?: string }> = [];
  let text = '';
  let depth = 0;
  let open = 0;
  for (let i = 0; i < css.length; i++) {
    const c = css[i]!;
    if (c === '/' && css[i + 1] === '*') {
      const end = css.indexOf('*/', i + 2);
      i = end < 0 ? css.length : end + 1;
      continue;
    }
    if (c === '\\') {
      text += css.slice(i, i + 2);
      i++;
      continue;
    }
    if (c === '"' || c === "'") {
      let end = i + 1;
      while (end < css.length && css[end] !== c) end += css[end] === '\\' ? 2 : 1;
      text += css.slice(i, end + 1);
      i = end;
      continue;
    }
    if (c === '{' && depth++ === 0) {
      open = text.length;
      text += c;
    } else if (c === '}' && --depth === 0) {
      items.push({ prelude: text.slice(0, open).trim(), block: text.slice(open + 1) });
      text = '';
    } else if (c === ';' && depth === 0) {
      items.push({ prelude: text.trim() });
      text = '';
    } else text += c;
  }
  return items;
}

// Splits a selector list at its top-level commas.
function selectors(list: string): string[] {
  const out: string[] = [];
  let depth = 0;
  let from = 0;
  for (let i = 0; i < list.length; i++) {
    const c = list[i];
    if (c === '(' || c === '[') depth++;
    else if (c === ')' || c === ']') depth--;
    else if (c === ',' && depth === 0) {
      out.push(list.slice(from, i).trim());
      from = i + 1;
    }
  }
  out.push(list.slice(from).trim());
  return out;
}

// Every style rule of a sheet in order, one per selector and prefixed by the at-rules around it,
// so that the minifier joining neighbours with the same declarations (which depends on what else
// is in the sheet) does not count as a difference.
function flatRules(css: string, context = ''): string[] {
  const out: string[] = [];
  for (const { prelude, block } of cssItems(css)) {
    if (block === undefined) continue;
    if (/^@(media|supports|layer|container|scope|starting-style)\b/.test(prelude))
      out.push(...flatRules(block, `${context}${prelude} > `));
    else if (prelude.startsWith('@')) out.push(`${context}${prelude}{${block}}`);
    else for (const selector of selectors(prelude)) out.push(`${context}${selector}{${block}}`);
  }
  return out;
}

// The cascade layers in the order a sheet first names them.
function layerOrder(css: string): string[] {
  const names: string[] = [];
  for (const { prelude } of cssItems(css)) {
    const layer = prelude.match(/^@layer\s+(.+)$/s);
    if (!layer) continue;
    for (const name of layer[1]!.split(',').map((n) => n.trim())) if (!names.includes(name)) names.push(name);
  }
  return names;
}

// Why the console sheet, loaded after the first-screen sheet, would not leave the cascade as the
// console sheet alone gives it: the same layer order, and every utility of the first sheet again
// in the console sheet in the same relative order, so that the last occurrence of each decides.
export function sheetOrderFault(first: string, whole: string): string | undefined {
  const [firstLayers, wholeLayers] = [layerOrder(first), layerOrder(whole)];
  if (firstLayers.join() !== wholeLayers.join())
    return `the sheets order their layers differently: ${firstLayers.join(', ')} and ${wholeLayers.join(', ')}`;
  const utility = (rule: string) => rule.startsWith('@layer utilities > ');
  const rules = flatRules(whole).filter(utility);
  let at = 0;
  for (const rule of flatRules(first).filter(utility)) {
    const found = rules.indexOf(rule, at);
    if (found < 0)
      return rules.includes(rule)
        ? `${rule} comes in another order in the console sheet`
        : `${rule} is missing from the console sheet`;
    at = found + 1;
  }
  return undefined;
}

// The components on screen before the framed console's chunk has loaded (the entry, the connect
// screen and what they import) that the first-screen sheet does not scan.
function unscannedFirstScreenParts(bundle: OutputBundle, sheetSource: string): string[] {
  const sources = [...sheetSource.matchAll(/@source\s+(['"])(.+?)\1/g)].map((m) => m[2]!);
  const scanned = sources.map((source) => path.resolve(path.dirname(FIRST_SCREEN_SHEET), source));
  const chunks = Object.values(bundle).filter(
    (item) => item.type === 'chunk' && (item.isEntry || item.facadeModuleId?.endsWith(CONNECT_SCREEN)),
  );
  const seen = new Set<string>();
  const missing: string[] = [];
  while (chunks.length) {
    const chunk = chunks.pop()!;
    if (chunk.type !== 'chunk' || seen.has(chunk.fileName)) continue;
    seen.add(chunk.fileName);
    for (const id of chunk.moduleIds) {
      if (!id.endsWith('.svelte') || id.includes('/node_modules/')) continue;
      if (!scanned.some((entry) => id === entry || id.startsWith(entry + path.sep))) missing.push(id);
    }
    for (const file of chunk.imports) if (bundle[file]) chunks.push(bundle[file]);
  }
  return missing.map((id) => path.relative(import.meta.dirname, id)).sort();
}

// Prints the size of the first bundle, both stylesheets and each view's chunk after every build,
// and leaves the same figures in build-report/bundles.json for tests and benchmarks. Fails the
// build when the two stylesheets would not add up to the cascade of one.
export function bundleReport(): Plugin {
  return {
    name: 'halvo-bundle-report',
    apply: 'build',
    generateBundle(_options, bundle) {
      const report: BundleReport = {
        firstBundle: { file: '', bytes: 0, gzip: 0 },
        stylesheet: { file: '', bytes: 0, gzip: 0 },
        consoleStylesheet: { file: '', bytes: 0, gzip: 0 },
        stylesheets: [],
        views: {},
        shared: [],
      };
      let linked: OutputAsset | undefined;
      let whole: OutputAsset | undefined;
      for (const item of Object.values(bundle)) {
        if (item.type === 'asset') {
          if (item.fileName.endsWith('.css')) report.stylesheets.push(sized(item.fileName, item.source));
          continue;
        }
        const entry = sized(item.fileName, item.code);
        const facade = item.facadeModuleId;
        const sheetOf = () => {
          const file = [...(item.viteMetadata?.importedCss ?? [])][0];
          const sheet = file ? bundle[file] : undefined;
          return sheet?.type === 'asset' ? sheet : undefined;
        };
        const folder = facade?.match(viewFolder)?.[1];
        // A view's chunk is the component its view.ts loads; other lazy parts of the folder (a
        // drawer fetched when first opened) are shared chunks.
        const loadedByView =
          !!facade &&
          (this.getModuleInfo(facade)?.dynamicImporters ?? []).some((id) => id.endsWith('/view.ts'));
        if (item.isEntry) {
          report.firstBundle = entry;
          linked = sheetOf();
          if (linked) report.stylesheet = sized(linked.fileName, linked.source);
        } else if (item.isDynamicEntry && folder && loadedByView) report.views[folder] = entry;
        else report.shared.push({ name: item.name, ...entry });
        if (facade?.endsWith(FRAMED_CONSOLE)) {
          whole = sheetOf();
          if (whole) report.consoleStylesheet = sized(whole.fileName, whole.source);
        }
      }
      if (!linked || !whole) this.error('bundle report: no first-screen or console stylesheet in the build');
      const text = (sheet: OutputAsset) =>
        typeof sheet.source === 'string' ? sheet.source : Buffer.from(sheet.source).toString('utf8');
      const fault = sheetOrderFault(text(linked), text(whole));
      if (fault) this.error(`the console sheet would change what the first-screen sheet styles: ${fault}`);
      const unscanned = unscannedFirstScreenParts(bundle, readFileSync(FIRST_SCREEN_SHEET, 'utf8'));
      if (unscanned.length)
        this.error(
          `the first screen renders components that src/first-screen.css does not scan (add an @source ` +
            `with the file or its folder): ${unscanned.join(', ')}`,
        );

      const out = path.resolve(import.meta.dirname, 'build-report');
      mkdirSync(out, { recursive: true });
      writeFileSync(path.join(out, 'bundles.json'), JSON.stringify(report, null, 2) + '\n');

      const row = (label: string, item: { file: string; bytes: number; gzip: number }, target?: number) =>
        `  ${label.padEnd(28)} ${item.bytes.toLocaleString('en').padStart(9)} B  ${item.gzip
          .toLocaleString('en')
          .padStart(8)} B gzip  ${item.file}` +
        (target === undefined
          ? ''
          : `  (target at most ${target.toLocaleString('en')} B: ${item.bytes <= target ? 'met' : 'over'})`);
      const lines = [
        'console bundles:',
        row('first bundle', report.firstBundle, TARGETS.firstBundle),
        row('stylesheet', report.stylesheet, TARGETS.stylesheet),
        row('console stylesheet', report.consoleStylesheet),
      ];
      for (const sheet of report.stylesheets)
        if (sheet.file !== report.stylesheet.file && sheet.file !== report.consoleStylesheet.file)
          lines.push(row('stylesheet of a chunk', sheet));
      for (const [folder, chunk] of Object.entries(report.views).sort())
        lines.push(row(`view ${folder}`, chunk));
      for (const chunk of report.shared) lines.push(row(`shared ${chunk.name}`, chunk));
      console.log(lines.join('\n'));
    },
  };
}
