import { defineConfig } from 'vitest/config';
import react from '@vitejs/plugin-react';

// Four page documents; `npm run build` writes them with assets/ into dist/, which the C++ build
// embeds. The e2e build (mode "e2e") goes to dist-e2e/ so it never overwrites the shipped bundle.
export default defineConfig(({ mode }) => ({
  base: '/',
  plugins: [react()],
  // The dev server also serves the shell's page surface, which the fake bridge imports.
  server: { port: 51422, strictPort: true, host: '127.0.0.1', fs: { allow: ['.', '../../shell/gtk/js'] } },
  build: {
    outDir: mode === 'e2e' ? 'dist-e2e' : 'dist',
    emptyOutDir: true,
    target: 'es2022',
    assetsInlineLimit: 0,
    rolldownOptions: {
      input: {
        index: 'index.html',
        login: 'login.html',
        voice: 'voice.html',
        'voice-test': 'voice-test.html',
      },
    },
  },
  test: {
    environment: 'jsdom',
    include: [
      'src/**/*.test.{ts,tsx}',
      'test/fake-api/**/*.test.ts',
      'test/fake-bridge/**/*.test.ts',
      'test/shell-bridge/**/*.test.ts',
      'test/tools/**/*.test.ts',
    ],
    restoreMocks: true,
    // Outer bounds, not budgets: component tests talk to a local fake API, and hooks start it (the
    // fake API imports every area's module through the transform), which takes many seconds on a
    // loaded machine.
    testTimeout: 30_000,
    hookTimeout: 60_000,
  },
}));
