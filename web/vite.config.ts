import { defineConfig, loadEnv } from 'vite';
import react from '@vitejs/plugin-react';
import tailwindcss from '@tailwindcss/vite';
import { resolveEndpoints } from './src/config/endpoints';

// The production build goes to the repository's dist/ (embedded into the executable). Page
// tests build into a folder of their own with loopback service addresses: TARNWICK_WEB_OUT_DIR.
export default defineConfig(({ mode }) => {
  const env = { ...loadEnv(mode, process.cwd(), 'TARNWICK_URL_'), ...pick(process.env) };
  // Fails the build at once on an unusable address instead of shipping it.
  resolveEndpoints(env);
  return {
    plugins: [react(), tailwindcss()],
    envPrefix: 'TARNWICK_URL_',
    server: { port: 3020, strictPort: true },
    build: {
      outDir: process.env.TARNWICK_WEB_OUT_DIR || '../dist',
      emptyOutDir: true,
      assetsInlineLimit: 0,
      // No announced early loads: the web view does not hand an announced module to the import
      // that needs it and reads every such file twice. The entry page loads one script, and the
      // views not shown first come as chunks of their own when first opened. Everything is
      // embedded in the executable, so a separate framework chunk would cache nothing and only
      // add a round of requests after the entry script has been read.
      modulePreload: false,
      sourcemap: false,
      chunkSizeWarningLimit: 2000,
    },
  };
});

function pick(all: NodeJS.ProcessEnv): Record<string, string> {
  const out: Record<string, string> = {};
  for (const [k, v] of Object.entries(all)) if (k.startsWith('TARNWICK_URL_') && v) out[k] = v;
  return out;
}
