import { defineConfig } from 'vitest/config';

// Runs against a real halvo-sim (build it first); kept apart from the jsdom unit tests.
export default defineConfig({
  test: {
    environment: 'node',
    include: ['tests/integration/**/*.integration.ts'],
    testTimeout: 30_000,
    hookTimeout: 30_000,
  },
});
