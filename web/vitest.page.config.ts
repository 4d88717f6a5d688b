import { defineConfig } from 'vitest/config';

// Page tests: the production bundle, built with loopback service addresses, in the system
// Chromium. One file at a time, since they share the fixture servers.
export default defineConfig({
  test: {
    environment: 'node',
    include: ['tests/page/**/*.test.ts'],
    globalSetup: ['tests/page/support/globalSetup.ts'],
    fileParallelism: false,
    testTimeout: 30_000,
    hookTimeout: 180_000,
  },
});
