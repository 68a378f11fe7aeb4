import type { Plugin } from 'vite';

// The host document draws its outline (index.html) before the first bundle runs: the bundle is
// fetched at once as a module preload but run only after the first frame, since a module script
// of the document would run, and hold up painting, as soon as parsing ends. A hidden page (a
// background tab) gets no frames and runs it at once.
export function paintBeforeBundle(): Plugin {
  return {
    name: 'halvo-paint-before-bundle',
    apply: 'build',
    transformIndexHtml: {
      order: 'post',
      handler(html) {
        const entry = /<script type="module" crossorigin src="([^"]+)"><\/script>\s*/;
        const found = html.match(entry);
        if (!found) throw new Error('paint-first: no module script in index.html');
        const src = JSON.stringify(found[1]);
        const starter =
          `<script>(() => { let run = () => { run = () => {}; import(${src}); };` +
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
