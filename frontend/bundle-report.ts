import { mkdirSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { gzipSync } from 'node:zlib';
import type { Plugin } from 'vite';

// What the first screen may cost: the first bundle and the stylesheet the host document links.
export const TARGETS = { firstBundle: 300_000, stylesheet: 50_000 } as const;

export interface BundleReport {
  firstBundle: { file: string; bytes: number; gzip: number };
  // The one the host document links; the others come with the chunks that import them.
  stylesheet: { file: string; bytes: number; gzip: number };
  stylesheets: Array<{ file: string; bytes: number; gzip: number }>;
  // Keyed by the view's folder, such as "operations/signals".
  views: Record<string, { file: string; bytes: number; gzip: number }>;
  shared: Array<{ name: string; file: string; bytes: number; gzip: number }>;
}

const viewFolder = /\/src\/((?:operations|agent)\/[^/]+)\/[^/]+\.svelte$/;

function sized(file: string, source: string | Uint8Array) {
  const bytes = typeof source === 'string' ? Buffer.byteLength(source) : source.byteLength;
  return { file, bytes, gzip: gzipSync(source).byteLength };
}

// Prints the size of the first bundle, the stylesheet and each view's chunk after every build,
// and leaves the same figures in build-report/bundles.json for tests and benchmarks.
export function bundleReport(): Plugin {
  return {
    name: 'halvo-bundle-report',
    apply: 'build',
    generateBundle(_options, bundle) {
      const report: BundleReport = {
        firstBundle: { file: '', bytes: 0, gzip: 0 },
        stylesheet: { file: '', bytes: 0, gzip: 0 },
        stylesheets: [],
        views: {},
        shared: [],
      };
      for (const item of Object.values(bundle)) {
        if (item.type === 'asset') {
          if (item.fileName.endsWith('.css')) report.stylesheets.push(sized(item.fileName, item.source));
          continue;
        }
        const entry = sized(item.fileName, item.code);
        const facade = item.facadeModuleId;
        const folder = facade?.match(viewFolder)?.[1];
        // A view's chunk is the component its view.ts loads; other lazy parts of the folder (a
        // drawer fetched when first opened) are shared chunks.
        const loadedByView =
          !!facade &&
          (this.getModuleInfo(facade)?.dynamicImporters ?? []).some((id) => id.endsWith('/view.ts'));
        if (item.isEntry) {
          report.firstBundle = entry;
          const linked = [...(item.viteMetadata?.importedCss ?? [])][0];
          const sheet = linked ? bundle[linked] : undefined;
          if (sheet?.type === 'asset') report.stylesheet = sized(sheet.fileName, sheet.source);
        } else if (item.isDynamicEntry && folder && loadedByView) report.views[folder] = entry;
        else report.shared.push({ name: item.name, ...entry });
      }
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
      ];
      for (const sheet of report.stylesheets)
        if (sheet.file !== report.stylesheet.file) lines.push(row('stylesheet of a chunk', sheet));
      for (const [folder, chunk] of Object.entries(report.views).sort())
        lines.push(row(`view ${folder}`, chunk));
      for (const chunk of report.shared) lines.push(row(`shared ${chunk.name}`, chunk));
      console.log(lines.join('\n'));
    },
  };
}
