import { afterAll, afterEach, describe, expect, test } from 'vitest';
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
