import { fileURLToPath } from 'node:url';
import { defineConfig } from 'vite';
import react from '@vitejs/plugin-react';
import tailwindcss from '@tailwindcss/vite';

// A test page of its own for the dialog and menu base: the real components and the real style
// sheet, with nothing of the application around them. Built next to the page-test bundle.
const here = fileURLToPath(new URL('.', import.meta.url));

export default defineConfig({
  root: here,
  plugins: [react(), tailwindcss()],
  logLevel: 'warn',
  build: {
    outDir: process.env.TARNWICK_WEB_OUT_DIR ?? '/tmp/tarnwick-overlays',
    emptyOutDir: true,
  },
});
