import { describe, expect, test } from 'vitest';
import type { Page } from 'playwright-core';
import { endpoints, fixtures } from './support/harness';
import { sessionPerTest } from './support/perTest';
import { apiStorage, overview, previewStorage, routeOverview, server } from './support/accountFixtures';

// What the window states is true: an account the panel could not be asked about is not an
// empty one, a size that is not known is not "0 B", a job the back end still runs is not
// lost to a reload, and the small things (icons, scroll offset, sign-in texts, focus).

const LIBRARY_KEY = 'modpack.launcher.library';
const TOKEN = 'tok-truth-4471';
const SLOW_MACHINE_MS = 90_000;

const open = sessionPerTest((lines) => {
  expect(lines.filter((l) => l.startsWith('pageerror'))).toEqual([]);
  expect(lines.filter((l) => l.includes(TOKEN))).toEqual([]);
});

const mainText = (page: Page) => page.getByTestId('main-area').innerText();

describe('an account the panel cannot be asked about', { timeout: SLOW_MACHINE_MS }, () => {
  test('Profile, Servers and the chip say it cannot be loaded, never an empty account, and Try again loads it', async () => {
    await fixtures.panel.route({ method: 'GET', path: '/api/launcher/overview', drop: true });
    const s = await open({ bridge: false, storage: apiStorage(TOKEN, 'profile') });
    const { page } = s;
    await page.getByTestId('profile-view').getByTestId('account-unknown').waitFor();
    const profile = await mainText(page);
    expect(profile).toContain('Your account details cannot be loaded right now.');
    // One word for an account the panel did not answer for, on the chip here as in the top bar.
    expect(await page.getByTestId('signed-in-card').innerText()).toContain('Not loaded');
    for (const untrue of ['No subscription on this account.', 'total worlds', 'online right now', 'Live']) expect(profile).not.toContain(untrue);
    expect(await page.getByTestId('account-unknown').getByRole('button', { name: 'Try again' }).count()).toBe(1);

    const chip = page.getByTestId('user-chip');
    expect((await chip.innerText()).toLowerCase()).toContain('not loaded');
    expect((await chip.innerText()).toLowerCase()).not.toContain('free');
    await chip.click();
    const menu = page.getByRole('menu');
    await menu.getByTestId('user-menu-account-unknown').waitFor();
    await menu.getByRole('menuitem', { name: 'Try again' }).waitFor();
    await page.keyboard.press('Escape');
    await menu.waitFor({ state: 'detached' });

    await page.locator('aside [data-tab="servers"]').click();
    const servers = page.getByTestId('servers-view');
    await servers.getByTestId('account-unknown').waitFor();
    expect(await servers.getByTestId('hosting-offer').count()).toBe(0);
    expect(await servers.innerText()).not.toContain('Host a server');

    // The panel is back: Try again shows the account as it is.
    await routeOverview(fixtures.panel, overview(TOKEN, [server('srv_a', { name: 'Alpha' }), server('srv_b', { name: 'Beta', status: 'offline' })]));
    await servers.getByRole('button', { name: 'Try again' }).click();
    await servers.getByTestId('server-card').nth(1).waitFor();
    expect(await servers.getByTestId('account-unknown').count()).toBe(0);
    expect((await chip.innerText()).toLowerCase()).toContain('premium');
    await page.locator('aside [data-tab="profile"]').click();
    await page.getByTestId('fleet-card').getByText('2 total worlds').waitFor();
  });
});

// The clock time the page writes for the panel's last answer ("10:42", "10:42 AM").
const AS_OF = /as of \d{1,2}:\d{2}/i;
const lower = async (l: { innerText(): Promise<string> }) => (await l.innerText()).toLowerCase();

describe('an account the panel answered before but not at the last refresh', { timeout: SLOW_MACHINE_MS }, () => {
  test('the chip, the top bar, Servers and the sidebar date the last answer instead of calling it live; an answer makes it current again', async () => {
    const servers = [server('srv_a', { name: 'Alpha', status: 'online', playersOnline: 2, playersMax: 10 })];
    await routeOverview(fixtures.panel, overview(TOKEN, servers));
    const { page } = await open({ bridge: false, storage: apiStorage(TOKEN, 'profile') });
    const signedIn = page.getByTestId('signed-in-card');
    await signedIn.getByText('Live', { exact: true }).waitFor();
    const chip = page.getByTestId('user-chip');
    const sidebarServer = page.getByTestId('active-server');
    expect(await lower(chip)).toContain('premium');
    expect(await lower(sidebarServer)).toContain('live');

    // The panel stops answering; Refresh fails and the banner says so.
    await fixtures.panel.route({ method: 'GET', path: '/api/launcher/overview', drop: true });
    await page.getByTestId('profile-view').getByRole('button', { name: 'Refresh' }).click();
    await page.getByTestId('session-banner').waitFor();
    await page.getByTestId('stale-overview').waitFor();
    expect(await page.getByTestId('stale-overview').innerText()).toContain('The hosting panel did not answer the last refresh');
    expect(await signedIn.innerText()).toMatch(AS_OF);
    expect(await signedIn.innerText()).not.toContain('Live');
    expect(await page.getByTestId('fleet-card').innerText()).toMatch(/1 online as of/);
    expect(await lower(chip)).not.toContain('premium');
    expect(await chip.innerText()).toMatch(AS_OF);
    const card = await lower(sidebarServer);
    for (const untrue of ['live', 'playing on']) expect(card).not.toContain(untrue);
    expect(card).toMatch(AS_OF);
    expect(await sidebarServer.locator('.animate-ping').count()).toBe(0);

    await page.locator('aside [data-tab="servers"]').click();
    const view = page.getByTestId('servers-view');
    await view.getByTestId('server-card').waitFor();
    const text = await view.innerText();
    expect(text).not.toMatch(/\blive\b/i);
    expect(text).toMatch(AS_OF);
    expect(await view.getByTestId('server-card').innerText()).toMatch(/2\/10 players as of/);
    expect(await view.getByTestId('server-status').locator('.animate-ping').count()).toBe(0);

    // The panel answers again: the figures are current once more.
    await routeOverview(fixtures.panel, overview(TOKEN, servers));
    await view.getByRole('button', { name: 'Refresh' }).click();
    await view.getByTestId('stale-overview').waitFor({ state: 'detached' });
    expect(await view.innerText()).not.toMatch(AS_OF);
    expect(await lower(chip)).toContain('premium');
    expect(await lower(sidebarServer)).toContain('live');
  });
});

describe('the notice over a stale overview', { timeout: SLOW_MACHINE_MS }, () => {
  // Each row: why, how the panel fails the refresh, what the banner says, what the notice says.
  test.each([
    ['a fault of the panel: it answered', { status: 503, body: { message: 'Maintenance' } },
      'The hosting panel is having problems (HTTP 503): Maintenance', 'The hosting panel had problems at the last refresh (HTTP 503)'],
    ['a captive page: something answered, not with an overview', { status: 200, body: '<html>sign in</html>', raw: true },
      'The hosting panel sent a reply that could not be read', "The hosting panel's reply to the last refresh could not be read"],
  ])('%s: the notice says why the refresh failed as the banner does, not that the panel did not answer', async (_why, failure, banner, notice) => {
    await routeOverview(fixtures.panel, overview(TOKEN, [server('srv_a', { name: 'Alpha' })]));
    const { page } = await open({ bridge: false, storage: apiStorage(TOKEN, 'profile') });
    await page.getByTestId('signed-in-card').getByText('Live', { exact: true }).waitFor();
    await fixtures.panel.route({ method: 'GET', path: '/api/launcher/overview', ...failure });
    await page.getByTestId('profile-view').getByRole('button', { name: 'Refresh' }).click();
    await page.getByTestId('stale-overview').waitFor();
    expect(await page.getByTestId('session-banner').innerText()).toContain(banner);
    for (const text of [await page.getByTestId('stale-overview').innerText(), await page.getByTestId('user-chip').getAttribute('title') ?? '']) {
      expect(text).toContain(notice);
      expect(text).not.toContain('did not answer');
    }
  });
});

describe('toasts', { timeout: SLOW_MACHINE_MS }, () => {
  test('a long text wraps to four lines with the whole of it on hover, and Show all opens the rest', async () => {
    const ip = `${'segment-'.repeat(36)}play.example.org`;
    await routeOverview(fixtures.panel, overview(TOKEN, [server('srv_a', { name: 'Alpha', ip }), server('srv_b', { name: 'Beta', ip: 'b.play' })]));
    const { page } = await open({ bridge: false, storage: apiStorage(TOKEN, 'servers') });
    await page.getByTestId('server-card').first().getByRole('button', { name: 'Copy IP' }).click();
    const toast = page.getByTestId('toast-stack').locator('[role=status]').filter({ hasText: 'Copied IP' });
    const body = toast.getByTestId('toast-body');
    await body.waitFor();
    expect(await body.getAttribute('title')).toBe(ip);
    const shape = () => body.evaluate((e) => {
      const line = parseFloat(getComputedStyle(e).lineHeight);
      return { lines: Math.round(e.clientHeight / line), overflowsSideways: e.scrollWidth > e.clientWidth + 1, textOverflow: getComputedStyle(e).textOverflow };
    });
    // Wrapped, not cut to one line with an ellipsis, and never wider than the toast.
    expect(await shape()).toEqual({ lines: 4, overflowsSideways: false, textOverflow: 'clip' });
    await toast.getByRole('button', { name: 'Show all' }).click();
    await expect.poll(async () => (await shape()).lines).toBeGreaterThan(4);
    expect(await body.evaluate((e) => e.scrollHeight <= e.clientHeight + 1)).toBe(true);
    expect((await body.innerText()).replace(/\s/g, '')).toBe(ip);

    // A short text shows whole, with nothing to open.
    await page.getByTestId('server-card').nth(1).getByRole('button', { name: 'Copy IP' }).click();
    const short = page.getByTestId('toast-stack').locator('[role=status]').filter({ hasText: 'b.play' });
    await short.waitFor();
    expect(await short.getByRole('button', { name: 'Show all' }).count()).toBe(0);
  });
});

const pack = (id: string, over: Record<string, unknown> = {}) => ({
  id, slug: `${id}-slug`, name: `${id} Pack`, author: 'Someone', description: 'A pack', version: '1.0', iconUrl: null,
  installedAt: new Date(Date.now() - 86_400_000).toISOString(), lastPlayedAt: null, sizeBytes: 0, instancePath: `/inst/${id}`,
  loader: 'fabric 0.16.0', minecraftVersion: '1.21.1', ...over,
});
const job = (id: string, state: string, over: Record<string, unknown> = {}) => ({
  id, packId: id.split('.')[0], slug: `${id.split('.')[0]}-slug`, name: `${id.split('.')[0]} Pack`, author: 'A', description: '', version: '1',
  iconUrl: null, progress: state === 'done' ? 1 : 0.4, state, startedAt: new Date().toISOString(),
  finishedAt: state === 'done' ? new Date().toISOString() : null, totalBytes: 200 * 1024 ** 2, ...over,
});
const libraryStorage = (library: unknown, tab: string) => ({
  ...previewStorage(tab), [LIBRARY_KEY]: JSON.stringify(library),
});

describe('sizes, icons and kept files', { timeout: SLOW_MACHINE_MS }, () => {
  test('a counted size shows, an unknown one shows "—" and the total says so; broken icons fall back to initials', async () => {
    const broken = `${endpoints.modrinth}/icons/missing.png`;
    const backup = '/home/al/.local/share/Tarnwick Launcher/instances/Kept Pack/.tarnwick/backup/20260101T000000Z';
    const s = await open({
      bridge: { replies: { 'opener:open_folder': { ok: null } } },
      storage: libraryStorage({
        installed: [pack('Counted', { sizeBytes: 1024 ** 2, iconUrl: broken }), pack('Older', { sizeBytes: 0 })],
        downloads: [job('Kept.1', 'done', { iconUrl: broken, keptAside: 2, backupPath: backup })],
      }, 'modpacks'),
    });
    const { page } = s;
    const cards = page.getByTestId('pack-card');
    await cards.nth(1).waitFor();
    expect(await cards.getByTestId('pack-size').allInnerTexts()).toEqual(['1.0 MB', '—']);
    expect(await page.getByTestId('library-summary').innerText()).toBe('2 installed · 1.0 MB+ total');
    expect(await mainText(page)).not.toContain('0 B');
    const tile = cards.nth(0).locator('[data-image-state]');
    await tile.and(page.locator('[data-image-state=failed]')).waitFor();
    expect(await tile.innerText()).toBe('CP');
    expect(await tile.locator('img').count()).toBe(0);

    await page.locator('aside [data-tab="downloads"]').click();
    const row = page.getByTestId('download-row');
    await row.locator('[data-image-state=failed]').waitFor();
    expect(await row.locator('[data-image-state]').innerText()).toBe('KP');
    const kept = row.getByTestId('download-kept');
    expect(await kept.innerText()).toContain('2 files you changed were kept aside in');
    expect(await kept.getByTestId('download-kept-folder').innerText()).toBe(backup);
    await kept.getByRole('button', { name: 'Open folder' }).click();
    await expect.poll(async () => (await s.calls()).filter((c) => c.command === 'opener:open_folder').map((c) => c.args)).toEqual([{ path: backup }]);
  });

  test('a job the back end still runs after a reload stays running and ends installed with its size', async () => {
    const s = await open({
      bridge: { replies: { await_install: { pending: true } } },
      storage: libraryStorage({ installed: [], downloads: [job('Held.5', 'downloading', { phaseLabel: 'Downloading mods 1/3' })] }, 'downloads'),
    });
    const { page } = s;
    const row = page.locator('[data-testid=download-row][data-job="Held.5"]');
    await row.and(page.locator('[data-state=downloading]')).waitFor();
    await expect.poll(async () => (await s.calls()).filter((c) => c.command === 'await_install').map((c) => c.args)).toEqual([{ jobId: 'Held.5' }]);
    await s.emit('install:progress', { jobId: 'Held.5', phase: 'extractingOverrides', current: 1, total: 2 });
    await row.getByText('Extracting overrides 1/2', { exact: false }).waitFor();
    expect(await row.getAttribute('data-state')).toBe('downloading');
    await s.emit('install:progress', { jobId: 'Held.5', phase: 'done' });
    await s.settle(0, { ok: {
      jobId: 'Held.5', instancePath: '/inst/held', packName: 'Held Pack', modsInstalled: 3, overridesExtracted: 2,
      loader: 'fabric 0.16.0', minecraftVersion: '1.21.1', sizeBytes: 2048, keptAside: 0, backupPath: null,
    } });
    await row.and(page.locator('[data-state=done]')).waitFor();
    await page.locator('aside [data-tab="modpacks"]').click();
    await page.getByTestId('pack-card').filter({ hasText: 'Held Pack' }).getByTestId('pack-size').getByText('2.0 KB').waitFor();
    expect(await page.getByTestId('library-summary').innerText()).toBe('1 installed · 2.0 KB total');
  });
});

describe('views, sign-in texts and focus', { timeout: SLOW_MACHINE_MS }, () => {
  test('each view opens at its top', async () => {
    const { page } = await open({ bridge: false, storage: previewStorage('settings'), viewport: { width: 1200, height: 720 } });
    await page.getByRole('heading', { name: 'Settings' }).waitFor();
    const main = page.getByTestId('main-area');
    await main.evaluate((m) => { m.scrollTop = 400; });
    expect(await main.evaluate((m) => m.scrollTop)).toBeGreaterThan(100);
    await page.locator('aside [data-tab="discover"]').click();
    await page.locator('[data-view="discover"]').waitFor();
    await expect.poll(() => main.evaluate((m) => m.scrollTop)).toBe(0);
  });

  test('a failed Microsoft sign-in names the service and the cause, with the raw words selectable beneath', async () => {
    const raw = "device code request: error sending the request: Couldn't connect to server (Failed to connect to 127.0.0.1 port 9)";
    const { page } = await open({
      bridge: { replies: { mc_auth_cached: { ok: null }, mc_auth_begin: { err: raw } } },
      storage: previewStorage('profile'),
    });
    await page.getByRole('button', { name: 'Link account' }).click();
    const error = page.getByRole('dialog').getByTestId('link-error');
    await error.waitFor();
    expect((await error.innerText()).split('\n')[0]).toBe("Can't reach Microsoft sign-in. Check your internet connection.");
    // The raw words wait under "Details", selectable once opened.
    await error.getByText('Details', { exact: true }).click();
    const detail = error.getByTestId('link-error-detail');
    expect(await detail.innerText()).toBe(raw);
    expect(await detail.evaluate((e) => getComputedStyle(e).userSelect)).not.toBe('none');
  });

  const code = { deviceCode: 'dev-1', userCode: 'ABCD-EFGH', verificationUri: 'https://www.microsoft.com/link', expiresIn: 900, interval: 0, message: 'Go' };
  test.each<[string, Record<string, unknown>, string, string]>([
    ['a child account refused by XSTS', { mc_auth_begin: { ok: code }, mc_auth_poll: { ok: { status: 'error', error: 'XSTS error (2148916238): child account \u2014 needs adult to join Family' } } },
      'This is a child account: an adult must add it to a Microsoft Family group before it can sign in.',
      'XSTS error (2148916238): child account \u2014 needs adult to join Family'],
    ['a 500 of the game services', { mc_auth_begin: { ok: code }, mc_auth_poll: { ok: { status: 'error', error: 'mc login http: HTTP status 500 Internal Server Error for http://127.0.0.1:9/authentication/login_with_xbox' } } },
      'The Minecraft game services are unavailable right now (HTTP 500). Try again later.',
      'mc login http: HTTP status 500 Internal Server Error for http://127.0.0.1:9/authentication/login_with_xbox'],
    ['a client id Microsoft refuses', { mc_auth_begin: { err: 'device code error (400 Bad Request): {"error":"invalid_client","error_description":"AADSTS700016"}' } },
      "Microsoft does not accept this launcher's sign-in registration (invalid_client). The launcher needs an update.",
      'device code error (400 Bad Request): {"error":"invalid_client","error_description":"AADSTS700016"}'],
  ])('%s: the dialog leads with the sentence, the raw words only under Details', async (_why, replies, sentence, raw) => {
    const { page } = await open({ bridge: { replies: { mc_auth_cached: { ok: null }, ...replies } }, storage: previewStorage('profile') });
    await page.getByRole('button', { name: 'Link account' }).click();
    const error = page.getByRole('dialog').getByTestId('link-error');
    await error.waitFor();
    expect(await error.getByTestId('link-error-text').innerText()).toBe(sentence);
    const shown = await error.innerText();
    for (const rawWord of ['{', 'http://', 'HTTP status', 'XSTS error']) expect(shown).not.toContain(rawWord);
    await error.getByText('Details', { exact: true }).click();
    expect(await error.getByTestId('link-error-detail').innerText()).toBe(raw);
  });

  test('Escape closes the account dialog after a failure, whatever held the focus when the failure drew', async () => {
    const raw = "device code request: error sending the request: Couldn't connect to server";
    const { page } = await open({ bridge: { replies: { mc_auth_cached: { ok: null }, mc_auth_begin: { err: raw } } }, storage: previewStorage('profile') });
    const dialog = page.locator('[data-testid=mc-auth-dialog][data-state=open]');
    const focusInDialog = () => page.evaluate(() => !!document.activeElement?.closest('[role=dialog]'));
    const ways: [string, () => Promise<void>][] = [
      ['the dialog as it opened', async () => {}],
      // Try again by keyboard: the focused button goes away while the code is asked for again.
      ['a focused Try again that went away', async () => {
        await page.getByRole('button', { name: 'Try again' }).focus();
        await page.keyboard.press('Enter');
        await page.getByTestId('link-error').waitFor();
        expect(await focusInDialog()).toBe(true);
      }],
      ['the page body', async () => { await page.evaluate(() => (document.activeElement as HTMLElement | null)?.blur()); }],
    ];
    for (const [why, before] of ways) {
      for (let round = 0; round < 3; round++) {
        await page.getByRole('button', { name: 'Link account' }).click();
        await page.getByTestId('link-error').waitFor();
        await before();
        await page.keyboard.press('Escape');
        await dialog.waitFor({ state: 'detached' }).catch(() => { throw new Error(`Escape left the dialog open: ${why}, round ${round}`); });
        await page.getByTestId('mc-auth-dialog').waitFor({ state: 'detached' });
      }
    }
  });

  test('keyboard focus shows a theme ring, a click shows none, and a text field shows one', async () => {
    const { page } = await open({ bridge: false, storage: previewStorage('modpacks') });
    await page.getByTestId('sidebar').waitFor();
    const ring = () => page.evaluate(() => {
      const e = document.activeElement as HTMLElement;
      const c = getComputedStyle(e);
      return { tag: e.tagName, style: c.outlineStyle, color: c.outlineColor, shadow: c.boxShadow };
    });
    const nav = page.locator('aside [data-tab="browse"]');
    await nav.click();
    expect((await ring()).style).toBe('none');
    await page.locator('aside [data-tab="discover"]').focus();
    await page.keyboard.press('Tab');
    const keyboard = await ring();
    expect(keyboard.style).toBe('solid');
    expect(keyboard.color).toBe('rgba(255, 125, 36, 0.6)');

    await page.getByRole('searchbox', { name: 'Search' }).click();
    const field = await ring();
    expect(field.tag).toBe('INPUT');
    expect(field.style).toBe('solid');
    expect(field.color).toBe('rgba(255, 125, 36, 0.5)');

    // The accent button keeps its own ember ring, not an outline.
    await page.locator('aside [data-tab="modpacks"]').click();
    const browse = page.getByRole('button', { name: 'Browse modpacks' });
    await browse.waitFor();
    // Focus that a script moves on from a keyboard-focused element counts as keyboard focus.
    await page.keyboard.press('Tab');
    expect((await ring()).style).toBe('solid');
    await browse.focus();
    await expect.poll(async () => (await ring()).shadow).toContain('rgba(255, 125, 36, 0.6)');
    expect((await ring()).style).toBe('none');
  });
});
