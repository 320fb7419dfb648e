/// <reference types="vitest/config" />
import { defineConfig } from 'vite';
import react from '@vitejs/plugin-react';

// The built page is served from the host's own scheme, so every asset URL is
// relative. Output goes to ../dist, which the host embeds at build time.
export default defineConfig({
  base: './',
  plugins: [react()],
  build: {
    outDir: '../dist',
    emptyOutDir: true,
    target: 'es2022',
    modulePreload: { polyfill: false },
    // Everything the main window's first screen runs is one script: the
    // engine fetches it with the page and compiles it once, with no second
    // round of fetches for modules it names (a module preloaded by a link is
    // fetched again when the script imports it). The compose window, the
    // settings and what only an opened message needs are chunks of their
    // own, which import what they share from that script.
    rolldownOptions: {
      output: {
        // Non-ASCII characters as \u escapes: a script with even one character
        // beyond Latin-1 is held by the web engine as 16-bit text, twice the
        // memory of the 8-bit text an ASCII-only script keeps.
        charset: 'ascii',
      },
    },
  },
  server: { port: 1430, strictPort: true },
  test: {
    environment: 'jsdom',
    // Date tests need a zone with daylight-saving changes; the zone is fixed
    // before the test processes start, since a worker cannot change its own.
    env: { TZ: 'Europe/Berlin' },
    pool: 'forks',
    include: ['src/**/*.test.ts', 'src/**/*.test.tsx'],
    setupFiles: ['src/test/setup.ts'],
    // A test's limit finds one that hangs; it is no verdict on speed (5 s
    // unless set, which a loaded machine rendering a window may need).
    testTimeout: 60_000,
    // A module load still on its way when a file's environment is torn
    // down (seen once in a loaded whole run, after a file that resets its
    // modules had passed every test) is the runner's own leftover, not an
    // outcome of any test: it is not counted. Every other unhandled error is.
    onUnhandledError: (error) => error.name !== 'EnvironmentTeardownError',
  },
});
