import { readdirSync, readFileSync } from 'node:fs';
import path from 'node:path';
import type { OutputBundle, OutputChunk } from 'rolldown';
import type { Plugin } from 'vite';

const FRAMED_CONSOLE = '/src/app/frame/ConsoleLayout.svelte';
const VIEW_FOLDERS = ['operations', 'agent'].map((folder) =>
  path.resolve(import.meta.dirname, 'src', folder),
);

// What a start with a kept connection needs besides the first bundle: the framed console's chunk
// with its stylesheet, and the chunk of the view its address names. Keyed by route id.
export interface StartHints {
  console: string[];
  views: Record<string, string[]>;
  fallback: string;
}

// Each view's route id and the component its load imports, read from its view.ts.
function declaredViews(): Array<{ id: string; component: string; fallback: boolean }> {
  const views = [];
  for (const root of VIEW_FOLDERS) {
    for (const folder of readdirSync(root)) {
      const file = path.join(root, folder, 'view.ts');
      let source: string;
      try {
        source = readFileSync(file, 'utf8');
      } catch {
        continue;
      }
      const id = /\bid:\s*'([^']+)'/.exec(source)?.[1];
      const component = /\bload:\s*\(\)\s*=>\s*import\('\.\/([^']+)'\)/.exec(source)?.[1];
      if (!id || !component) throw new Error(`paint-first: ${file} names no id or lazy component`);
      views.push({
        id,
        component: path.join(root, folder, component),
        fallback: /\bfallback:\s*true\b/.test(source),
      });
    }
  }
  return views;
}

function chunkFiles(bundle: OutputBundle, chunk: OutputChunk, into: Set<string>): void {
  if (into.has(chunk.fileName)) return;
  into.add(chunk.fileName);
  for (const css of chunk.viteMetadata?.importedCss ?? []) into.add(css);
  for (const name of chunk.imports) {
    const imported = bundle[name];
    if (imported?.type === 'chunk') chunkFiles(bundle, imported, into);
  }
}

export function startHints(bundle: OutputBundle): StartHints {
  const chunks = Object.values(bundle).filter((item): item is OutputChunk => item.type === 'chunk');
  const byModule = (id: string) => chunks.find((chunk) => chunk.facadeModuleId === id);
  const entry = chunks.find((chunk) => chunk.isEntry);
  const framed = chunks.find((chunk) => chunk.facadeModuleId?.endsWith(FRAMED_CONSOLE));
  if (!entry || !framed) throw new Error('paint-first: no entry or framed console chunk');
  // What the first bundle brings (and its preload) is left out.
  const loaded = new Set<string>();
  chunkFiles(bundle, entry, loaded);
  const fresh = (chunk: OutputChunk, known: Set<string>) => {
    const files = new Set<string>();
    chunkFiles(bundle, chunk, files);
    return [...files].filter((file) => !known.has(file)).map((file) => '/' + file);
  };
  const consoleFiles = fresh(framed, loaded);
  const withConsole = new Set([...loaded, ...consoleFiles.map((file) => file.slice(1))]);
  const hints: StartHints = { console: consoleFiles, views: {}, fallback: '' };
  for (const view of declaredViews()) {
    const chunk = byModule(view.component);
    if (!chunk) throw new Error(`paint-first: no chunk for ${view.component}`);
    hints.views[view.id] = fresh(chunk, withConsole);
    if (view.fallback) hints.fallback = view.id;
  }
  return hints;
}

// The host document draws its outline (index.html) before the first bundle runs: the bundle is
// fetched at once as a module preload but run only after the first frame, since a module script
// of the document would run, and hold up painting, as soon as parsing ends. A hidden page (a
// background tab) gets no frames and runs it at once. On a start with a kept connection the
// framed console, its stylesheet and the addressed view are fetched alongside, not after it.
export function paintBeforeBundle(): Plugin {
  return {
    name: 'halvo-paint-before-bundle',
    apply: 'build',
    transformIndexHtml: {
      order: 'post',
      handler(html, context) {
        const entry = /<script type="module" crossorigin src="([^"]+)"><\/script>\s*/;
        const found = html.match(entry);
        if (!found) throw new Error('paint-first: no module script in index.html');
        if (!context.bundle) throw new Error('paint-first: no bundle to take the start hints from');
        const src = JSON.stringify(found[1]);
        const hints = JSON.stringify(startHints(context.bundle));
        const starter =
          `<script>(() => { const hints = ${hints};` +
          ` if (document.documentElement.dataset.boot === 'console') {` +
          ` const view = (/^#\\/([^/?#]*)/.exec(location.hash) || [])[1] || 'overview';` +
          ` for (const href of [...hints.console, ...(hints.views[view] || hints.views[hints.fallback])]) {` +
          ` const link = document.createElement('link');` +
          ` if (href.endsWith('.css')) { link.rel = 'preload'; link.as = 'style'; } else link.rel = 'modulepreload';` +
          ` link.crossOrigin = ''; link.href = href; document.head.appendChild(link); } }` +
          ` let run = () => { run = () => {}; import(${src}); };` +
          ` if (document.visibilityState === 'hidden') run();` +
          ` else requestAnimationFrame(() => setTimeout(() => run()));` +
          ` document.addEventListener('visibilitychange', () => run(), { once: true }); })();</script>\n  `;
        return html
          .replace(entry, `<link rel="modulepreload" crossorigin href="${found[1]}">\n    `)
          .replace('</body>', `${starter}</body>`);
      },
    },
  };
}
