import { readdirSync, readFileSync } from 'node:fs';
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
  test('the build holds exactly the embedded files: one bundle, one style sheet, the logo images', () => {
    const dir = inject('buildDir');
    const files = readdirSync(dir, { recursive: true, withFileTypes: true })
      .filter((d) => d.isFile())
      .map((d) => `${d.parentPath.slice(dir.length)}/${d.name}`.replace(/^\/+/, '/'))
      .map((f) => f.replace(/index-[A-Za-z0-9_-]{8}\.(js|css)$/, 'index-<hash>.$1'))
      .sort();
    expect(files).toEqual([
      '/assets/index-<hash>.css', '/assets/index-<hash>.js', '/favicon.svg', '/index.html', '/logo-full.svg',
      '/logo-simple.svg', '/tarnwick-logo-128.png', '/tarnwick-logo-256.png', '/tarnwick-logo-32.png',
      '/tarnwick-logo-64.png', '/tarnwick-logo.png', '/tarnwick-symbol.svg',
    ]);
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
