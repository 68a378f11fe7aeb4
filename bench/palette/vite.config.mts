import { fileURLToPath } from 'node:url';
import path from 'node:path';
import { svelte } from '@sveltejs/vite-plugin-svelte';
import tailwindcss from '@tailwindcss/vite';
import { defineConfig } from 'vite';

const here = path.dirname(fileURLToPath(import.meta.url));
const frontend = path.resolve(here, '../../frontend');

// The benchmark's page: the console's palette and the plain way, built with the console's tool chain.
export default defineConfig({
  root: path.join(here, 'page'),
  plugins: [tailwindcss(), svelte({ configFile: path.join(frontend, 'svelte.config.js') })],
  resolve: { conditions: ['browser'] },
  logLevel: 'warn',
  build: {
    target: 'es2022',
    outDir: process.env.PALETTE_BENCH_OUT ?? path.join(here, 'dist'),
    emptyOutDir: true,
  },
});
