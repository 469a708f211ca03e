import { fileURLToPath } from 'node:url';
import react from '@vitejs/plugin-react';
import { defineConfig } from 'vite';

const repoRoot = fileURLToPath(new URL('../..', import.meta.url));

// The terminal bench page: the real live terminal view, built like the app.
export default defineConfig({
  root: `${repoRoot}bench/terminal`,
  base: './',
  plugins: [react()],
  logLevel: 'warn',
  build: {
    outDir: `${repoRoot}build/bench-terminal`,
    emptyOutDir: true,
    reportCompressedSize: false,
  },
});
