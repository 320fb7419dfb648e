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
    // The bridge core is a module of its own, preloaded by the page.
    rolldownOptions: {
      output: {
        // Non-ASCII characters as \u escapes: a script with even one character
        // beyond Latin-1 is held by the web engine as 16-bit text, twice the
        // memory of the 8-bit text an ASCII-only script keeps.
        charset: 'ascii',
        codeSplitting: { groups: [{ name: 'core', test: /src[\\/]bridge[\\/]core\.ts$/ }] },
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
  },
});
