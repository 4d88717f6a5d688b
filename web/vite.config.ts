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
      modulePreload: { polyfill: false },
      sourcemap: false,
      chunkSizeWarningLimit: 2000,
      // The entry page loads one script; the views not shown first come as chunks of their own
      // when first opened, and the framework sits in a chunk that rarely changes. All of them
      // are embedded beside the entry bundle and served from the application's own origin.
      rolldownOptions: {
        output: {
          codeSplitting: {
            groups: [
              { name: 'react', test: /node_modules[\\/](react|react-dom|scheduler)[\\/]/, priority: 2 },
              { name: 'vendor', test: /node_modules[\\/]/, priority: 1 },
            ],
          },
        },
      },
    },
  };
});

function pick(all: NodeJS.ProcessEnv): Record<string, string> {
  const out: Record<string, string> = {};
  for (const [k, v] of Object.entries(all)) if (k.startsWith('TARNWICK_URL_') && v) out[k] = v;
  return out;
}
