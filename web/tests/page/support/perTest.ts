import { afterAll, afterEach, beforeEach, expect } from 'vitest';
import { closeBrowser, fixtures, openApp, type AppSession, type OpenOptions } from './harness';

/**
 * One app session per test: every fixture server starts the test empty, the session the test
 * opened is closed after it, and no request may have gone to a host other than the app and its
 * fixtures. `check` then sees the page's console as it stood before the session closed.
 * Returns the way to open the test's session.
 */
export function sessionPerTest(check: (console: string[]) => void = () => {}): (opts?: OpenOptions) => Promise<AppSession> {
  let app: AppSession | null = null;
  beforeEach(async () => {
    await Promise.all([fixtures.panel.reset(), fixtures.avatar.reset(), fixtures.modrinth.reset()]);
  });
  afterEach(async (ctx) => {
    const s = app;
    app = null;
    if (!s) return;
    const lines = [...s.console];
    // A test that timed out says only that it did; what the page showed then says where.
    if (ctx.task.result?.state === 'fail') console.log(await describePage(s, lines));
    await s.close();
    expect(s.foreign, 'requests to hosts other than the app and its fixtures').toEqual([]);
    check(lines);
  });
  afterAll(closeBrowser);
  return async (opts: OpenOptions = {}) => {
    app = await openApp(opts);
    return app;
  };
}

async function describePage(s: AppSession, lines: string[]): Promise<string> {
  const state = await s.page.evaluate(() => ({
    view: document.querySelector('[data-view]')?.getAttribute('data-view') ?? null,
    overlays: [...document.querySelectorAll('[role="menu"],[role="dialog"],[role="alertdialog"]')].map((e) => e.getAttribute('role')),
    focus: document.activeElement?.outerHTML.slice(0, 160) ?? null,
    text: document.body.innerText.replace(/\s+/g, ' ').slice(0, 600),
  }), undefined).catch((e: Error) => ({ unreadable: e.message }));
  return `the page when the test failed: ${s.page.url()}\n${JSON.stringify(state, null, 1)}\nits console:\n${lines.slice(-20).join('\n')}`;
}
