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
  afterEach(async () => {
    const s = app;
    app = null;
    if (!s) return;
    const lines = [...s.console];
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
