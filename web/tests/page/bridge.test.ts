import { readdirSync, readFileSync, statSync } from 'node:fs';
import { afterAll, afterEach, describe, expect, inject, test } from 'vitest';
import { closeBrowser, openApp, type AppSession } from './support/harness';

let app: AppSession | null = null;
afterEach(async () => {
  const s = app;
  app = null;
  if (s) {
    await s.close();
    expect(s.foreign, 'requests to hosts other than the app and its fixtures').toEqual([]);
  }
});
afterAll(closeBrowser);

describe('entry page', () => {
  test('the build holds exactly the embedded files: one entry bundle and its chunks, one style sheet, the logo images', () => {
    const dir = inject('buildDir');
    const all = readdirSync(dir, { recursive: true, withFileTypes: true })
      .filter((d) => d.isFile())
      .map((d) => `${d.parentPath.slice(dir.length)}/${d.name}`.replace(/^\/+/, '/'))
      .sort();
    const scripts = all.filter((f) => f.endsWith('.js'));
    const files = all.filter((f) => !f.endsWith('.js')).map((f) => f.replace(/index-[A-Za-z0-9_-]{8}\.css$/, 'index-<hash>.css'));
    expect(files).toEqual([
      '/assets/index-<hash>.css', '/favicon.svg', '/index.html', '/logo-full.svg',
      '/logo-simple.svg', '/tarnwick-logo-128.png', '/tarnwick-logo-256.png', '/tarnwick-logo-32.png',
      '/tarnwick-logo-64.png', '/tarnwick-logo.png', '/tarnwick-symbol.svg',
    ]);
    // Every script is a hashed chunk under /assets: one entry, which holds the framework and the
    // first view, and the views that load on demand.
    for (const f of scripts) expect(f).toMatch(/^\/assets\/[\w-]+-[A-Za-z0-9_-]{8}\.js$/);
    const chunk = (name: string) => scripts.filter((f) => new RegExp(`^/assets/${name}-[A-Za-z0-9_-]{8}\\.js$`).test(f));
    for (const name of ['index', 'BrowseView', 'SettingsView', 'EditorView', 'MyModpacksView']) expect(chunk(name), name).toHaveLength(1);
    for (const name of ['DiscoverView', 'react', 'vendor']) expect(chunk(name), name).toEqual([]);
    const entryPage = readFileSync(`${dir}/index.html`, 'utf8');
    // The page names one script, the entry, and announces no module for early loading: the web
    // view reads an announced module a second time when the import that needs it runs.
    expect([...entryPage.matchAll(/<script\b[^>]*\bsrc="([^"]+)"/g)].map((m) => m[1])).toEqual(chunk('index'));
    expect(entryPage).not.toContain('modulepreload');
    // What the entry imports before it runs is a file of the build, no view among them, and
    // little: one more round of requests at most.
    const entry = readFileSync(`${dir}${chunk('index')[0]}`, 'utf8');
    const imported = [...entry.matchAll(/\b(?:from|import)\s*["'`]\.\/([^"'`]+)["'`]/g)].map((m) => `/assets/${m[1]}`);
    for (const f of imported) expect(scripts).toContain(f);
    expect(imported.filter((f) => /View-/.test(f))).toEqual([]);
    for (const f of imported) expect(statSync(`${dir}${f}`).size, f).toBeLessThan(4096);
    const html = readFileSync(`${dir}/index.html`, 'utf8');
    expect(html).toMatch(/^<!doctype html>/i);
    expect(html).toContain('<meta charset="UTF-8" />');
    expect(html).toContain('<meta name="viewport" content="width=device-width, initial-scale=1.0" />');
    expect(html).toMatch(/<body>\s*<div id="root"><\/div>\s*<\/body>/);
  });


  test('loads one script and one style sheet, with the page icons, and mounts into #root', async () => {
    app = await openApp({ bridge: false });
    const { page } = app;
    expect(await page.title()).toBe('Tarnwick Launcher');
    expect(await page.locator('html').getAttribute('lang')).toBe('en');
    expect(await page.locator('script[type="module"][crossorigin]').count()).toBe(1);
    expect(await page.locator('script:not([src])').count()).toBe(0);
    expect(await page.locator('link[rel="stylesheet"][crossorigin]').count()).toBe(1);
    const icons = await page.locator('link[rel="icon"][type="image/png"]').evaluateAll((els) =>
      els.map((e) => [e.getAttribute('sizes'), e.getAttribute('href')]));
    expect(icons).toEqual([
      ['32x32', '/tarnwick-logo-32.png'], ['64x64', '/tarnwick-logo-64.png'], ['128x128', '/tarnwick-logo-128.png'],
    ]);
    expect(await page.locator('link[rel="apple-touch-icon"]').getAttribute('href')).toBe('/tarnwick-logo-256.png');
    expect(await page.locator('#root > *').count()).toBeGreaterThan(0);
  });
});
