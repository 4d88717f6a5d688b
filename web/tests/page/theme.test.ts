import { afterAll, afterEach, describe, expect, test } from 'vitest';
import { closeBrowser, openApp, type AppSession } from './support/harness';

let app: AppSession | null = null;
afterEach(async () => {
  await app?.close();
  app = null;
});
afterAll(closeBrowser);

// Checks of the built style sheet where the utility library's reset could silently win.
describe('theme in the built style sheet', () => {
  test('element rules, cursors, borders, keyboard-only focus ring and the custom utilities', async () => {
    app = await openApp({ bridge: false });
    const { page } = app;
    await page.getByRole('heading', { name: 'Welcome to the launcher' }).waitFor();
    await page.evaluate(() => {
      const host = document.createElement('div');
      host.id = 'probe';
      // Fixed test markup, parsed as a document (never remote text).
      const make = (html: string) => {
        const doc = new DOMParser().parseFromString(html, 'text/html');
        host.append(...Array.from(doc.body.childNodes));
      };
      make('<button id="bordered" class="border border-white/10">b</button>');
      make('<button id="plain">p</button><button id="off" disabled>d</button>');
      make('<button id="ember" class="ember-button">e</button>');
      make('<div id="bar" class="scrollbar-ember" style="height:40px;overflow:auto"><div style="height:400px"></div></div>');
      make('<button id="icon" class="icon-button">i</button><button id="nav" class="nav-item">n</button>');
      make('<div id="row" class="table-row-hover">r</div>');
      document.body.appendChild(host);
    });
    const style = (sel: string, prop: string) =>
      page.locator(sel).evaluate((el, p) => getComputedStyle(el).getPropertyValue(p), prop);

    expect(await style('html', 'color-scheme')).toBe('dark');
    expect(await style('body', 'color')).toBe('rgb(245, 246, 248)');
    expect(await style('body', 'font-family')).toContain('Inter');
    expect(await style('#bordered', 'border-top-width')).toBe('1px');
    expect(await style('#plain', 'cursor')).toBe('pointer');
    expect(await style('#off', 'cursor')).toBe('default');
    // The thin bar's rules are WebKit pseudo-elements, which any scrollbar-width but auto
    // switches off; the real-window test checks the drawn thumb.
    expect(await style('#bar', 'scrollbar-width')).toBe('auto');
    expect(await style('#bar', 'scrollbar-color')).toBe('auto');
    // The component classes ease out.
    for (const sel of ['#ember', '#icon', '#nav', '#row']) {
      const curves = (await style(sel, 'transition-timing-function')).match(/cubic-bezier\([^)]*\)|[a-z-]+/g);
      expect(new Set(curves), sel).toEqual(new Set(['cubic-bezier(0, 0, 0.2, 1)']));
    }
    // Under the page, before the interface paints, the backdrop's colour.
    expect(await style('html', 'background-color')).toBe('rgb(8, 8, 10)');

    const ring = () => style('#ember', 'box-shadow');
    await page.locator('#ember').click();
    const afterClick = await ring();
    expect(afterClick).not.toContain('0px 0px 0px 2px');
    await page.locator('#plain').focus();
    await page.keyboard.press('Tab');
    await page.keyboard.press('Shift+Tab');
    await page.keyboard.press('Tab');
    await expect.poll(ring).toContain('0px 0px 0px 2px');
  });
});
