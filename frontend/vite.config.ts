import { svelte } from '@sveltejs/vite-plugin-svelte';
import tailwindcss from '@tailwindcss/vite';
import { defineConfig } from 'vite';
import { aboutThisBuild } from './about-build.ts';
import { bundleReport } from './bundle-report.ts';
import { paintBeforeBundle } from './paint-first.ts';

export default defineConfig({
  plugins: [tailwindcss(), svelte(), bundleReport(), paintBeforeBundle(), aboutThisBuild()],
  build: {
    outDir: 'dist',
    emptyOutDir: true,
    // The shell embeds these names; keep them flat under assets/.
    rollupOptions: {
      output: {
        entryFileNames: 'assets/index-[hash].js',
        chunkFileNames: 'assets/[name]-[hash].js',
        assetFileNames: 'assets/index-[hash][extname]',
      },
    },
  },
});
