import { fileURLToPath } from 'node:url';
import react from '@vitejs/plugin-react';
import { defineConfig } from 'vite';

const repoRoot = fileURLToPath(new URL('../..', import.meta.url));

// The streaming bench page: the real conversation views, built like the app.
export default defineConfig({
  root: `${repoRoot}bench/streaming`,
  base: './',
  plugins: [react()],
  logLevel: 'warn',
  build: {
    outDir: `${repoRoot}build/bench-streaming`,
    emptyOutDir: true,
    reportCompressedSize: false,
  },
});
