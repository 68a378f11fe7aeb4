import { fileURLToPath } from 'node:url';
import path from 'node:path';
import { svelte } from '@sveltejs/vite-plugin-svelte';
import tailwindcss from '@tailwindcss/vite';
import { defineConfig } from 'vite';

const here = path.dirname(fileURLToPath(import.meta.url));
const frontend = path.resolve(here, '../../frontend');

// The benchmark's page: the console's graph and the drawing techniques it was measured against,
// built with the console's own tool chain.
export default defineConfig({
  root: path.join(here, 'page'),
  plugins: [tailwindcss(), svelte({ configFile: path.join(frontend, 'svelte.config.js') })],
  resolve: { conditions: ['browser'] },
  logLevel: 'warn',
  build: {
    outDir: process.env.GRAPH_BENCH_OUT ?? path.join(here, 'dist'),
    emptyOutDir: true,
  },
});
