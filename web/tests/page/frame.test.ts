import { describe, expect, test } from 'vitest';
import { fixtures, pressOutside } from './support/harness';
import { sessionPerTest } from './support/perTest';

const SESSION_KEY = 'modpack.launcher.session';
const PREFS_KEY = 'modpack.launcher.prefs';
const TOKEN = 'tok-3c9f1e7a-secret';
const PASSWORD = ' hunter2 with blanks ';

const overview = (token: string) => ({
  session: { token, email: 'al@example.org', username: 'Al_Player' },
  servers: [
    { id: 'srv_a', name: 'Alpha', game: 'Minecraft: Java', version: '1.21.1', software: 'Fabric', region: 'Here', status: 'offline', playersOnline: 0, playersMax: 8, ramGb: 4, ip: 'a.example' },
    { id: 'srv_b', name: 'Beta', game: 'Minecraft: Java', version: '1.21.1', software: 'Fabric', region: 'Here', status: 'online', playersOnline: 2, playersMax: 8, ramGb: 4, ip: 'b.example' },
  ],
  subscription: { status: 'trialing', monthlyPriceEur: 10, renewsAt: null, source: 'Stripe' },
});

const open = sessionPerTest((console) => {
  const leaks = console.filter((l) => l.includes(TOKEN) || l.includes(PASSWORD.trim()));
  expect(leaks, 'the console never shows the token or the password').toEqual([]);
});

async function panelPaths() {
  return (await fixtures.panel.requests()).map((r) => `${r.method} ${r.path}`);
}

describe('sign-in screen and session', () => {
  test('an empty storage starts at the sign-in screen with no message and no request', async () => {
    const { page } = await open();
    await page.getByRole('heading', { name: 'Welcome to the launcher' }).waitFor();
    expect(await page.getByRole('alert').count()).toBe(0);
    const signIn = page.getByRole('button', { name: 'Sign in' });
    expect(await signIn.isDisabled()).toBe(true);
    await page.getByLabel('Email').fill('   ');
    await page.getByLabel('Password', { exact: true }).fill('x');
    expect(await signIn.isDisabled()).toBe(true);
    expect(await panelPaths()).toEqual([]);
  });

  test('signing in sends the trimmed e-mail and untrimmed password, then the overview with Bearer; the record is written', async () => {
    await fixtures.panel.route({ method: 'POST', path: '/api/launcher/auth/login', body: { token: 'login-token', email: 'al@example.org', username: 'Al_Player' } });
    await fixtures.panel.route({ method: 'GET', path: '/api/launcher/overview', body: overview(TOKEN) });
    const { page } = await open();
    await page.getByLabel('Email').fill('  al@example.org  ');
    await page.getByLabel('Password', { exact: true }).fill(PASSWORD);
    await page.getByRole('button', { name: 'Show password' }).click();
    expect(await page.getByLabel('Password', { exact: true }).getAttribute('type')).toBe('text');
    await page.getByLabel('Password', { exact: true }).press('Enter');
    await page.getByTestId('sidebar').waitFor();
    const log = await fixtures.panel.requests();
    expect(log.map((r) => `${r.method} ${r.path}`)).toEqual(['POST /api/launcher/auth/login', 'GET /api/launcher/overview']);
    expect(JSON.parse(log[0].body)).toStrictEqual({ email: 'al@example.org', password: PASSWORD });
    expect(log[1].headers.authorization).toBe('Bearer login-token');
    const stored = await page.evaluate((k) => JSON.parse(localStorage.getItem(k)!), SESSION_KEY);
    expect(stored).toStrictEqual({ source: 'api', session: overview(TOKEN).session });
    // The first start opens the default tab and remembers it at once.
    expect(await page.locator('[data-view]').getAttribute('data-view')).toBe('discover');
    expect(await page.evaluate((k) => JSON.parse(localStorage.getItem(k)!).lastTab, PREFS_KEY)).toBe('discover');
    expect(await page.getByTestId('user-chip').innerText()).toContain('Al_Player');
    expect(await page.getByTestId('user-chip').innerText()).toContain('TRIAL');
    // The first online server is the active one; the servers badge counts both.
    expect(await page.getByTestId('active-server').innerText()).toContain('Beta');
    expect(await page.getByTestId('badge-servers').innerText()).toBe('2');
  });

  test('a refused sign-in shows the panel\'s message; the loading screen shows while it runs', async () => {
    await fixtures.panel.route({ method: 'POST', path: '/api/launcher/auth/login', status: 401, body: { message: 'Wrong e-mail or password', error: 'E_AUTH' }, delayMs: 400 });
    const { page } = await open();
    await page.getByLabel('Email').fill('al@example.org');
    await page.getByLabel('Password', { exact: true }).fill('nope');
    await page.getByRole('button', { name: 'Sign in' }).click();
    await page.getByText('Restoring session...').waitFor();
    await page.getByRole('alert').filter({ hasText: 'Wrong e-mail or password' }).waitFor();
    expect(await page.evaluate((k) => localStorage.getItem(k), SESSION_KEY)).toBeNull();
    // The screen came back with the e-mail still typed; only the password is to be typed again.
    expect(await page.getByLabel('Email').inputValue()).toBe('al@example.org');
    expect(await page.getByLabel('Password', { exact: true }).inputValue()).toBe('');
  });

  test('signing out and starting a preview leaves nothing of the old session: no search text, no e-mail, no menu', async () => {
    await fixtures.panel.route({ method: 'POST', path: '/api/launcher/auth/login', body: { token: 'login-token', email: 'al@example.org', username: 'Al_Player' } });
    await fixtures.panel.route({ method: 'GET', path: '/api/launcher/overview', body: overview(TOKEN) });
    const { page } = await open();
    await page.getByLabel('Email').fill('al@example.org');
    await page.getByLabel('Password', { exact: true }).fill('pw');
    await page.getByRole('button', { name: 'Sign in' }).click();
    await page.getByTestId('sidebar').waitFor();
    await page.getByRole('searchbox', { name: 'Search' }).fill('sodium');
    await page.locator('[data-tab="servers"]').click();
    await page.locator('[data-view="servers"]').waitFor();
    await page.getByTestId('user-chip').click();
    await page.getByRole('menuitem', { name: 'Sign out' }).click();
    await page.getByRole('heading', { name: 'Welcome to the launcher' }).waitFor();
    expect(await page.getByLabel('Email').inputValue()).toBe('');
    await page.getByRole('button', { name: 'Continue without an account' }).click();
    await page.getByTestId('sidebar').waitFor();
    expect(await page.getByRole('searchbox', { name: 'Search' }).inputValue()).toBe('');
    expect(await page.getByRole('menu').count()).toBe(0);
    expect(await page.getByRole('dialog').count()).toBe(0);
    expect(await page.getByTestId('toast-stack').locator('[role=status]').count()).toBe(0);
    // The tab is remembered in the preferences, which outlive a session.
    expect(await page.locator('[data-view]').getAttribute('data-view')).toBe('servers');
  });

  test.each([
    ['is down', { drop: true }, "Can't reach the hosting panel"],
    ['answers 503', { status: 503, body: 'down', raw: true }, 'The hosting panel is having problems (HTTP 503)'],
  ])('a stored api record whose panel %s is kept; the frame shows with a notice', async (_what, answer, text) => {
    await fixtures.panel.route({ method: 'GET', path: '/api/launcher/overview', ...answer });
    const { page } = await open({ storage: { [SESSION_KEY]: JSON.stringify({ source: 'api', session: { token: TOKEN, email: 'e', username: 'u' } }) } });
    await page.getByTestId('session-banner').filter({ hasText: text }).waitFor();
    expect(await page.evaluate((k) => localStorage.getItem(k), SESSION_KEY)).not.toBeNull();
    const log = await fixtures.panel.requests();
    expect(log.map((r) => r.headers.authorization)).toEqual([`Bearer ${TOKEN}`]);
  });

  test('a stored api record restores the frame after one overview request', async () => {
    await fixtures.panel.route({ method: 'GET', path: '/api/launcher/overview', body: overview(TOKEN) });
    const { page } = await open({ storage: { [SESSION_KEY]: JSON.stringify({ source: 'api', session: { token: TOKEN, email: 'e', username: 'u' } }) } });
    await page.getByTestId('sidebar').waitFor();
    expect(await panelPaths()).toEqual(['GET /api/launcher/overview']);
  });

  test('"Continue without an account" reaches the frame without any panel request; a stored preview restores likewise', async () => {
    const first = await open();
    await first.page.getByRole('button', { name: 'Continue without an account' }).click();
    await first.page.getByTestId('sidebar').waitFor();
    expect(await first.page.getByTestId('user-chip').innerText()).toContain('PREVIEW');
    expect(await first.page.getByTestId('active-server').innerText()).toContain('Better MC Server');
    await first.page.reload();
    await first.page.getByTestId('sidebar').waitFor();
    expect(await panelPaths()).toEqual([]);
    // Sign out returns to the sign-in screen and forgets the record.
    await first.page.getByTestId('user-chip').click();
    await first.page.getByRole('menuitem', { name: 'Sign out' }).click();
    await first.page.getByRole('heading', { name: 'Welcome to the launcher' }).waitFor();
    expect(await first.page.evaluate((k) => localStorage.getItem(k), SESSION_KEY)).toBeNull();
  });
});

const previewStorage = (extra: Record<string, string> = {}) => ({
  [SESSION_KEY]: JSON.stringify({ source: 'preview', session: { token: 'sample-bearer', email: 'p@example.invalid', username: 'preview-user' } }),
  ...extra,
});

describe('frame', () => {
  test('the tab is remembered across a reload, and a stored last tab beats the default tab', async () => {
    const { page } = await open({ storage: previewStorage({ [PREFS_KEY]: JSON.stringify({ defaultTab: 'browse', lastTab: 'downloads' }) }) });
    await page.getByTestId('sidebar').waitFor();
    expect(await page.locator('[data-view]').getAttribute('data-view')).toBe('downloads');
    await page.locator('[data-tab="servers"]').click();
    await page.locator('[data-view="servers"]').waitFor();
    await page.reload();
    await page.locator('[data-view="servers"]').waitFor();
    expect(await page.locator('[data-tab="servers"]').getAttribute('aria-current')).toBe('page');
  });

  test('the editor asks for its terms first: decline keeps the tab, accept opens the editor', async () => {
    const { page } = await open({ storage: previewStorage() });
    await page.getByTestId('sidebar').waitFor();
    await page.locator('[data-tab="editor"]').click();
    await page.getByRole('dialog', { name: "You're responsible for respecting upstream licenses" }).waitFor();
    await page.getByRole('button', { name: 'Cancel' }).click();
    await page.getByRole('dialog').waitFor({ state: 'detached' });
    expect(await page.locator('[data-view]').getAttribute('data-view')).toBe('discover');
    // From the keyboard: the tick has the focus ("Enter editor" stays out of the cycle until it
    // is ticked), Tab stays inside, Escape declines and gives the focus back to the tab.
    await page.locator('[data-tab="editor"]').focus();
    await page.keyboard.press('Enter');
    await page.getByRole('dialog', { name: "You're responsible for respecting upstream licenses" }).waitFor();
    const focusText = () => page.evaluate(() => {
      const e = document.activeElement as HTMLInputElement | null;
      if (!e) return '';
      if (e.type === 'checkbox') return 'checkbox';
      return e.getAttribute('aria-label') || e.textContent?.trim();
    });
    await expect.poll(focusText).toBe('checkbox');
    for (const expected of ['Cancel', 'Close', 'checkbox']) {
      await page.keyboard.press('Tab');
      expect(await focusText()).toBe(expected);
    }
    await page.keyboard.press('Escape');
    await page.getByRole('dialog').waitFor({ state: 'detached' });
    // The focus comes back on the tick after the dialog has gone.
    await expect.poll(() => page.evaluate(() => (document.activeElement as HTMLElement).dataset.tab)).toBe('editor');
    expect(await page.locator('[data-view]').getAttribute('data-view')).toBe('discover');
    await page.locator('[data-tab="editor"]').click();
    await page.getByRole('checkbox').check();
    await page.getByRole('button', { name: 'Enter editor' }).click();
    await page.locator('[data-view="editor"]').waitFor();
    const accepted = await page.evaluate((k) => JSON.parse(localStorage.getItem(k)!).editorTosAcceptedAt, PREFS_KEY);
    expect(accepted).toBeGreaterThan(1_600_000_000);
    expect(Number.isInteger(accepted)).toBe(true);
  });

  test('keyboard: "/" and Ctrl+K focus the search, Escape empties it, "/" in a text field types a slash', async () => {
    const { page } = await open({ storage: previewStorage() });
    await page.getByTestId('sidebar').waitFor();
    const search = page.getByRole('searchbox', { name: 'Search' });
    await page.locator('body').click({ position: { x: 700, y: 500 } });
    await page.keyboard.press('/');
    expect(await search.evaluate((el) => el === document.activeElement)).toBe(true);
    await page.keyboard.type('sodium');
    await page.keyboard.press('Escape');
    expect(await search.inputValue()).toBe('');
    // A text field of some view: "/" types, Ctrl+K still jumps to the search and selects it.
    await page.evaluate(() => {
      const input = document.createElement('input');
      input.id = 'other-field';
      document.querySelector('[data-view]')!.appendChild(input);
    });
    await search.fill('keep me');
    await page.locator('#other-field').focus();
    await page.keyboard.press('/');
    expect(await page.locator('#other-field').inputValue()).toBe('/');
    await page.keyboard.press('Control+k');
    expect(await search.evaluate((el) => el === document.activeElement)).toBe(true);
    expect(await search.evaluate((el: HTMLInputElement) => el.value.slice(el.selectionStart!, el.selectionEnd!))).toBe('keep me');
  });

  test('window buttons call minimize, toggle-maximize and close for "main"', async () => {
    const s = await open({ storage: previewStorage() });
    await s.page.getByTestId('sidebar').waitFor();
    for (const name of ['Minimize', 'Maximize', 'Close']) await s.page.getByRole('button', { name, exact: true }).click();
    // Whether the bar drags the window is the window's own business: the real-window test
    // drags it.
    const calls = (await s.calls()).filter((c) => c.command.startsWith('window:'));
    expect(calls.map((c) => [c.command, c.args])).toEqual([
      ['window:minimize', { label: 'main' }],
      ['window:toggle_maximize', { label: 'main' }],
      ['window:close', { label: 'main' }],
    ]);
  });

  test('a refused window command is only a console warning', async () => {
    const s = await open({ storage: previewStorage(), bridge: { replies: { 'window:minimize': { err: 'window.minimize not allowed' } } } });
    await s.page.getByRole('button', { name: 'Minimize', exact: true }).click();
    await expect.poll(() => s.console.some((l) => l.startsWith('warning:') && l.includes('minimize'))).toBe(true);
    expect(s.console.filter((l) => l.startsWith('pageerror'))).toEqual([]);
  });

  test('in a plain browser the window buttons and their divider are absent', async () => {
    const { page } = await open({ bridge: false, storage: previewStorage() });
    await page.getByTestId('sidebar').waitFor();
    expect(await page.getByRole('button', { name: 'Minimize', exact: true }).count()).toBe(0);
    expect(await page.getByTestId('window-divider').count()).toBe(0);
  });

  test('the user menu: the chip toggles it, a press outside closes it, items close it first', async () => {
    const { page } = await open({ storage: previewStorage() });
    const chip = page.getByTestId('user-chip');
    await chip.click();
    await page.getByRole('menu').waitFor();
    await chip.click();
    await page.getByRole('menu').waitFor({ state: 'detached' });
    await chip.click();
    await page.getByRole('menu').waitFor();
    await pressOutside(page, 700, 600);
    await page.getByRole('menu').waitFor({ state: 'detached' });
    await chip.click();
    await page.getByRole('menuitem', { name: 'Preferences' }).click();
    await page.getByRole('menu').waitFor({ state: 'detached' });
    await page.locator('[data-view="settings"]').waitFor();
  });

  test('the user menu from the keyboard: Enter opens it, arrows move, Escape closes it onto the chip', async () => {
    const { page } = await open({ storage: previewStorage() });
    const chip = page.getByTestId('user-chip');
    const focusText = () => page.evaluate(() => document.activeElement?.textContent?.trim());
    await chip.focus();
    await page.keyboard.press('Enter');
    await page.getByRole('menu').waitFor();
    await expect.poll(focusText).toBe('Account');
    await page.keyboard.press('ArrowDown');
    await expect.poll(focusText).toBe('Preferences');
    await page.keyboard.press('End');
    await expect.poll(focusText).toBe('Sign out');
    await page.keyboard.press('Home');
    await expect.poll(focusText).toBe('Account');
    await page.keyboard.press('Escape');
    await page.getByRole('menu').waitFor({ state: 'detached' });
    await expect.poll(() => chip.evaluate((el) => el === document.activeElement)).toBe(true);
    // Enter on an item picks it.
    await page.keyboard.press('ArrowDown');
    await page.getByRole('menu').waitFor();
    await expect.poll(focusText).toBe('Account');
    await page.keyboard.press('ArrowDown');
    await expect.poll(focusText).toBe('Preferences');
    await page.keyboard.press('Enter');
    await page.locator('[data-view="settings"]').waitFor();
  });

  test('at the smallest window, 1100 x 720, every tab and the server card are on screen', async () => {
    const { page } = await open({ storage: previewStorage(), viewport: { width: 1100, height: 720 } });
    await page.getByTestId('sidebar').waitFor();
    const cut = await page.locator('[data-tab]').evaluateAll((els) =>
      els.filter((e) => { const r = e.getBoundingClientRect(); return r.top < 0 || r.bottom > window.innerHeight; })
        .map((e) => (e as HTMLElement).dataset.tab));
    expect(cut).toEqual([]);
    expect(await page.getByTestId('tab-list').evaluate((e) => e.scrollHeight <= e.clientHeight)).toBe(true);
    const card = await page.getByTestId('active-server').boundingBox();
    expect(card!.y + card!.height).toBeLessThanOrEqual(720);
  });

  test('top-bar buttons switch to downloads, settings and profile', async () => {
    const { page } = await open({ storage: previewStorage() });
    const bar = page.getByTestId('top-bar');
    await bar.getByRole('button', { name: 'Downloads', exact: true }).click();
    await page.locator('[data-view="downloads"]').waitFor();
    await bar.getByRole('button', { name: 'Settings', exact: true }).click();
    await page.locator('[data-view="settings"]').waitFor();
    await page.getByTestId('user-chip').click();
    await page.getByRole('menuitem', { name: 'Account' }).click();
    await page.locator('[data-view="profile"]').waitFor();
    await page.getByTestId('active-server').click();
    await page.locator('[data-view="servers"]').waitFor();
  });

  test('the avatar comes from the avatar service by a cleaned name and shows the banded block until it loads', async () => {
    await fixtures.panel.route({ method: 'GET', path: '/api/launcher/overview', body: overview(TOKEN) });
    const stored = { [SESSION_KEY]: JSON.stringify({ source: 'api', session: { token: TOKEN, email: 'e', username: 'u' } }) };
    // A head service that never answers (offline): the block, and the image kept invisible.
    await fixtures.avatar.route({ method: 'GET', path: '/avatar/Al_Player/32', hang: true, times: 1 });
    const waiting = await open({ storage: stored });
    let chip = waiting.page.getByTestId('user-chip');
    await chip.locator('[data-image-state="loading"]').waitFor();
    expect(await chip.getByTestId('avatar-fallback').isVisible()).toBe(true);
    expect(await chip.locator('img').isVisible()).toBe(false);
    expect((await fixtures.avatar.requests()).map((r) => r.path)).toEqual(['/avatar/Al_Player/32']);
    await waiting.close();
    // A failed load keeps the block and drops the image.
    await fixtures.avatar.route({ method: 'GET', path: '/avatar/Al_Player/32', status: 404, body: 'no', raw: true });
    const failing = await open({ storage: stored });
    chip = failing.page.getByTestId('user-chip');
    await chip.locator('[data-image-state="failed"]').waitFor();
    expect(await chip.getByTestId('avatar-fallback').isVisible()).toBe(true);
    expect(await chip.locator('img').count()).toBe(0);
  });

  test('a loaded head replaces the block; the preview user asks the head service nothing', async () => {
    await fixtures.panel.route({ method: 'GET', path: '/api/launcher/overview', body: overview(TOKEN) });
    const api = await open({ storage: { [SESSION_KEY]: JSON.stringify({ source: 'api', session: { token: TOKEN, email: 'e', username: 'u' } }) } });
    const chip = api.page.getByTestId('user-chip');
    await chip.locator('[data-image-state="loaded"]').waitFor();
    expect(await chip.getByTestId('avatar-fallback').count()).toBe(0);
    expect(await chip.locator('img').isVisible()).toBe(true);
    await api.close();
    await fixtures.avatar.reset();
    const preview = await open({ storage: previewStorage() });
    await preview.page.getByTestId('user-chip').getByTestId('avatar-fallback').waitFor();
    expect(await preview.page.getByTestId('user-chip').locator('img').count()).toBe(0);
    expect(await fixtures.avatar.requests()).toEqual([]);
  });

  test('community links and panel pages open through the opener; a refused opener falls back to a new window', async () => {
    const s = await open({ storage: previewStorage() });
    await s.page.getByRole('button', { name: 'GitHub' }).click();
    await expect.poll(async () => (await s.calls()).filter((c) => c.command === 'opener:open_url').map((c) => c.args.url)).toEqual(['https://github.com/tarnwick']);
    await s.close();
    // Refused opener: the page opens the link itself (blocked here, since it is not a fixture).
    const r = await open({ bridge: { replies: { 'opener:open_url': { err: 'not allowed' } } } });
    const popup = r.context.waitForEvent('page');
    await r.page.getByRole('button', { name: 'Need an account?' }).click();
    const p = await popup;
    await expect.poll(() => p.url()).toMatch(/\/register$/);
    // The register page lives on the panel fixture, so it is an allowed address.
    expect(r.foreign).toEqual([]);
  });
});
