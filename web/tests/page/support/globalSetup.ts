import { spawnSync } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import type { TestProject } from 'vitest/node';
import { startFixture } from './fixtureServer';
import { startStaticServer } from './staticServer';

const webRoot = fileURLToPath(new URL('../../..', import.meta.url));

declare module 'vitest' {
  export interface ProvidedContext {
    appUrl: string;
    modrinthUrl: string;
    panelUrl: string;
    avatarUrl: string;
    buildDir: string;
    overlaysUrl: string;
  }
}

// Starts the three service fixtures, builds the production bundle pointed at them (into a
// folder of its own, never ../dist) and serves it on loopback.
export default async function setup(project: TestProject) {
  // A folder of each run's own: several runs at once never build over each other's bundle.
  const outDir = mkdtempSync(join(tmpdir(), 'tarnwick-page-build-'));
  // The dialog and menu bench page is a bundle of its own, beside the application's.
  const benchDir = mkdtempSync(join(tmpdir(), 'tarnwick-page-bench-'));
  const modrinth = await startFixture('modrinth');
  const panel = await startFixture('panel');
  const avatar = await startFixture('avatar', { avatars: true });
  const build = spawnSync(process.execPath, [`${webRoot}node_modules/vite/bin/vite.js`, 'build', '--logLevel', 'warn'], {
    cwd: webRoot,
    env: {
      ...process.env,
      // Vitest sets NODE_ENV=test; the page tests must run the production bundle.
      NODE_ENV: 'production',
      TARNWICK_WEB_OUT_DIR: outDir,
      TARNWICK_URL_MODRINTH_API: `${modrinth.url}/v2`,
      TARNWICK_URL_MODRINTH_SITE: `${modrinth.url}/site`,
      TARNWICK_URL_PANEL: panel.url,
      TARNWICK_URL_AVATAR: avatar.url,
      VITE_CONFIG_NATIVE_IGNORE_WARNING: 'true',
    },
    encoding: 'utf8',
  });
  const bench = build.status === 0
    ? spawnSync(process.execPath, [`${webRoot}node_modules/vite/bin/vite.js`, 'build', '--config', `${webRoot}tests/page/overlays/vite.config.ts`, '--logLevel', 'warn'], {
      cwd: webRoot,
      env: { ...process.env, NODE_ENV: 'production', TARNWICK_WEB_OUT_DIR: benchDir, VITE_CONFIG_NATIVE_IGNORE_WARNING: 'true' },
      encoding: 'utf8',
    })
    : build;
  if (build.status !== 0 || bench.status !== 0) {
    await Promise.all([modrinth.close(), panel.close(), avatar.close()]);
    rmSync(outDir, { recursive: true, force: true });
    rmSync(benchDir, { recursive: true, force: true });
    const failed = build.status !== 0 ? build : bench;
    throw new Error(`page-test build failed:\n${failed.stdout}\n${failed.stderr}`);
  }
  const app = await startStaticServer(outDir);
  const benchApp = await startStaticServer(benchDir);
  project.provide('appUrl', app.url);
  project.provide('buildDir', outDir);
  project.provide('overlaysUrl', `${benchApp.url}/`);
  project.provide('modrinthUrl', modrinth.url);
  project.provide('panelUrl', panel.url);
  project.provide('avatarUrl', avatar.url);
  return async () => {
    await Promise.all([app.close(), benchApp.close(), modrinth.close(), panel.close(), avatar.close()]);
    rmSync(outDir, { recursive: true, force: true });
    rmSync(benchDir, { recursive: true, force: true });
  };
}
