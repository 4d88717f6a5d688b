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

// The fake bridge is the harness every later interface test drives; these prove its parts
// behave like the shell's object in the page itself.
describe('fake bridge harness', () => {
  test('scripted replies, string rejections and pending calls, with a call log', async () => {
    app = await openApp({
      bridge: {
        replies: {
          system_info: [{ ok: { os: 'linux' } }, { err: 'second call fails' }],
          install_modpack: { pending: true },
        },
      },
    });
    const results = await app.page.evaluate(async () => {
      const b = window.__TARNWICK__!;
      const first = await b.invoke('system_info', {});
      const second = await b.invoke('system_info', {}).catch((e: unknown) => ({ rejected: e, isError: e instanceof Error }));
      const unknown = await b.invoke('nope', { a: 1 }).catch((e: unknown) => e);
      const pending = b.invoke('install_modpack', { slug: 's', jobId: 'j' });
      (window as unknown as { __pending: Promise<unknown> }).__pending = pending;
      return { first, second, unknown };
    });
    expect(results).toStrictEqual({
      first: { os: 'linux' },
      second: { rejected: 'second call fails', isError: false },
      unknown: 'no scripted reply for nope',
    });
    await app.settle(0, { ok: { jobId: 'j' } });
    expect(await app.page.evaluate(() => (window as unknown as { __pending: Promise<unknown> }).__pending)).toStrictEqual({ jobId: 'j' });
    // The application's own stores subscribe to the back-end events as they start.
    const invoked = (await app.calls()).map((c) => c.command).filter((c) => !c.startsWith('event:'));
    expect(invoked).toEqual(['system_info', 'system_info', 'nope', 'install_modpack']);
  });

  test('events reach listeners until they unsubscribe', async () => {
    app = await openApp({});
    await app.page.evaluate(async () => {
      const w = window as unknown as { __seen: unknown[]; __un: () => unknown };
      w.__seen = [];
      w.__un = await window.__TARNWICK__!.listen('launch:line', (m) => w.__seen.push(m));
    });
    await app.emit('launch:line', { sessionId: 's', kind: 'stdout', line: '</script> "quoted" \u2028' });
    await app.page.evaluate(() => (window as unknown as { __un: () => unknown }).__un());
    await app.emit('launch:line', { sessionId: 's', kind: 'stdout', line: 'after' });
    const seen = await app.page.evaluate(() => (window as unknown as { __seen: unknown[] }).__seen);
    expect(seen).toStrictEqual([{ event: 'launch:line', id: expect.any(Number), payload: { sessionId: 's', kind: 'stdout', line: '</script> "quoted" \u2028' } }]);
  });
});
