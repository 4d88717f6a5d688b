import { describe, expect, test, vi } from 'vitest';
import type { Page } from 'playwright-core';
import { endpoints, fixtures } from './support/harness';
import { sessionPerTest } from './support/perTest';
import type { ScriptedRoute } from './support/fixtureServer';
import { fixturePacks, projectFixture, serveCatalogue, versionsFixture, type FixturePack } from './support/modrinthFixture';

// What the user sees when a remote service fails: offline, silent, failing, garbled or
// flooding. Every failure ends within the time bound with a text naming the service and the
// cause, never the browser's own wording, and a flood is cut to what was asked for.

vi.setConfig({ testTimeout: 90_000 });

const SESSION_KEY = 'modpack.launcher.session';
const PREFS_KEY = 'modpack.launcher.prefs';
const LIBRARY_KEY = 'modpack.launcher.library';
const TOKEN = 'tok-saved-7d2e';
const PREVIEW = JSON.stringify({ source: 'preview', session: { token: 'sample-bearer', email: 'p@example.invalid', username: 'preview-user' } });
const SAVED = { source: 'api', session: { token: TOKEN, email: 'al@example.org', username: 'Al_Player' } };
// Short enough to keep a silent server's test to seconds, long enough for any loopback answer
// on a busy machine.
const SHORT_BOUND_MS = 5_000;

// The browsers' own texts for failed requests and unparsable replies.
const RAW_TEXTS = ['Load failed', 'Failed to fetch', 'The string did not match the expected pattern', 'NetworkError', 'Unexpected token', 'JSON.parse', 'is not valid JSON'];

const onTab = (tab: string) => ({ [SESSION_KEY]: PREVIEW, [PREFS_KEY]: JSON.stringify({ lastTab: tab }) });

const bulkHits = (count: number, descriptionLength: number): FixturePack[] => Array.from({ length: count }, (_, i) => ({
  project_id: `bulk-${i}`, slug: `bulk-${i}`, title: `Bulk Pack ${i}`, author: 'Bulk', description: 'd'.repeat(descriptionLength),
  downloads: count - i, follows: i, icon_url: null, license: 'MIT', date_modified: new Date(Date.now() - i * 60_000).toISOString(),
}));

const UNREADABLE = 'The mod platform sent a reply that could not be read. Try again later.';
// One row per way of failing, each under a name of its own: the search text or the project
// that leads to it, so one page walks through them all.
const failures: [string, Partial<ScriptedRoute>, string][] = [
  ['offline', { drop: true }, "Can't reach the mod platform. Check your internet connection."],
  ['hanging', { hang: true }, 'The mod platform did not answer in time. Try again later.'],
  ['failing', { status: 503, body: { error: 'unavailable', description: 'Down for maintenance' } }, 'The mod platform is having problems (HTTP 503): Down for maintenance'],
  ['malformed', { body: '{"hits":[{"project_id":"p1","title":' }, UNREADABLE],
  // 4.5 MiB, more than any catalogue reply may be; sent as ready text, so the fixture answers
  // at once even on a busy machine.
  ['oversized', { body: `{"hits":[],"padding":"${'x'.repeat(4.5 * 1024 * 1024)}"}` }, UNREADABLE],
];
// About 2.9 MB, within the size bound: the views must still show only what they asked for.
const flood = () => bulkHits(3_000, 800);

const open = sessionPerTest((console) => {
  const errors = console.filter((l) => l.startsWith('pageerror'));
  const leaks = console.filter((l) => l.includes(TOKEN));
  expect(errors, 'page errors').toEqual([]);
  expect(leaks, 'the console never shows the token').toEqual([]);
});

async function expectNoRawText(page: Page) {
  const text = await page.evaluate(() => document.body.innerText);
  for (const raw of RAW_TEXTS) expect(text).not.toContain(raw);
}

describe('catalogue views when the mod platform fails', () => {
  async function routeSearches() {
    await serveCatalogue(fixtures.modrinth, fixturePacks(endpoints.avatar));
    for (const [name, answer] of failures) {
      await fixtures.modrinth.route({ method: 'GET', path: '/v2/search', query: { query: name }, ...answer });
    }
  }

  test('Discover: each section ends its wait with the text of each failure', async () => {
    await routeSearches();
    const { page } = await open({ storage: onTab('discover'), requestBoundMs: SHORT_BOUND_MS });
    await page.getByTestId('featured-card').first().waitFor();
    for (const [name, , text] of failures) {
      await page.getByRole('searchbox', { name: 'Search' }).fill(name);
      for (const section of ['featured-section', 'popular-section', 'fresh-section']) {
        await page.getByTestId(section).getByRole('alert').filter({ hasText: text }).waitFor();
        expect(await page.getByTestId(section).locator('.animate-pulse').count(), `${name}: ${section}`).toBe(0);
      }
      expect(await page.getByTestId('featured-card').count(), name).toBe(0);
      await expectNoRawText(page);
    }
  });

  test('Browse: the text of each failure above an empty grid, no placeholders, no "No matches"', async () => {
    await routeSearches();
    const { page } = await open({ storage: onTab('browse'), requestBoundMs: SHORT_BOUND_MS });
    await page.getByTestId('project-card').first().waitFor();
    const view = page.getByTestId('browse-view');
    for (const [name, , text] of failures) {
      await page.getByRole('searchbox', { name: 'Search' }).fill(name);
      await view.getByRole('alert').filter({ hasText: text }).waitFor();
      expect(await view.locator('.animate-pulse').count(), name).toBe(0);
      expect(await page.getByTestId('project-card').count(), name).toBe(0);
      expect(await page.getByText('No matches').count(), name).toBe(0);
      await expectNoRawText(page);
    }
  });

  test('the project drawer: its title leaves "Loading..." and the text of each failure shows', async () => {
    const packs = failures.map(([name], i) => ({ ...fixturePacks(endpoints.avatar)[i], project_id: `p-${name}`, slug: `fails-${name}` }));
    await serveCatalogue(fixtures.modrinth, packs);
    for (const [name, answer] of failures) {
      await fixtures.modrinth.route({ method: 'GET', path: `/v2/project/fails-${name}*`, ...answer });
    }
    const { page } = await open({ storage: onTab('browse'), requestBoundMs: SHORT_BOUND_MS });
    for (const [name, , text] of failures) {
      await page.locator(`[data-project-id="p-${name}"]`).click();
      const drawer = page.getByRole('dialog', { name: 'Project unavailable' });
      await drawer.getByRole('alert').filter({ hasText: text }).waitFor();
      expect(await page.getByRole('dialog', { name: 'Loading...' }).count(), name).toBe(0);
      expect(await drawer.getByTestId('drawer-placeholders').count(), name).toBe(0);
      await expectNoRawText(page);
      await page.keyboard.press('Escape');
      await page.getByRole('dialog').waitFor({ state: 'detached' });
    }
  });
});

describe('a reply with far more items than asked for', () => {
  test('Discover and Browse show what they asked for; the drawer keeps the newest versions and counts them all', async () => {
    const hits = flood();
    await serveCatalogue(fixtures.modrinth, hits, projectFixture(endpoints.avatar, { id: 'bulk-0', slug: 'bulk-0', title: 'Bulk Pack 0' }), versionsFixture(3_000));
    const { page } = await open({ storage: onTab('discover') });
    await page.getByTestId('popular-row').first().waitFor();
    await page.getByTestId('fresh-row').first().waitFor();
    expect([
      await page.getByTestId('featured-card').count(),
      await page.getByTestId('popular-row').count(),
      await page.getByTestId('fresh-row').count(),
    ]).toEqual([4, 5, 4]);
    expect(await page.locator('button').count()).toBeLessThan(200);

    await page.locator('aside [data-tab="browse"]').click();
    await page.getByTestId('project-card').first().waitFor();
    expect(await page.getByTestId('project-card').count()).toBe(24);

    await page.locator('[data-project-id="bulk-0"]').click();
    const drawer = page.getByRole('dialog', { name: 'Bulk Pack 0' });
    await drawer.getByText('3000 total').waitFor();
    expect(await drawer.getByTestId('version-row').count()).toBe(6);
  });
});

describe('a saved panel session at start', () => {
  const installedPack = {
    id: 'kept', slug: 'kept-pack', name: 'Kept Pack', author: 'Someone', description: 'Installed before the outage', version: '1.0', iconUrl: null,
    installedAt: new Date(Date.now() - 86_400_000).toISOString(), lastPlayedAt: null, sizeBytes: 0, instancePath: '/inst/kept',
    loader: 'fabric 0.16.0', minecraftVersion: '1.21.1',
  };
  const savedStorage = (tab = 'modpacks') => ({
    [SESSION_KEY]: JSON.stringify(SAVED),
    [PREFS_KEY]: JSON.stringify({ lastTab: tab }),
    [LIBRARY_KEY]: JSON.stringify({ installed: [installedPack], downloads: [] }),
  });
  const overview = {
    session: SAVED.session,
    servers: [{ id: 'srv_a', name: 'Alpha', game: 'Minecraft: Java', version: '1.21.1', software: 'Fabric', region: 'Here', status: 'online', playersOnline: 1, playersMax: 8, ramGb: 4, ip: 'a.example' }],
    subscription: { status: 'active', monthlyPriceEur: 10, renewsAt: null, source: 'Stripe' },
  };
  const stored = (page: Page) => page.evaluate((k) => JSON.parse(localStorage.getItem(k) ?? 'null'), SESSION_KEY);
  const overviewRequests = async () => (await fixtures.panel.requests()).filter((r) => r.path === '/api/launcher/overview');

  test.each([
    [401, { error: 'token expired' }],
    [403, { message: 'revoked' }],
  ])('a %i signs out with "Saved session expired. Sign in again."', async (status, body) => {
    await fixtures.panel.route({ method: 'GET', path: '/api/launcher/overview', status, body });
    const { page } = await open({ storage: savedStorage() });
    await page.getByRole('alert').filter({ hasText: 'Saved session expired. Sign in again.' }).waitFor();
    await page.getByRole('heading', { name: 'Welcome to the launcher' }).waitFor();
    expect(await stored(page)).toBeNull();
  });

  test.each<[string, Partial<ScriptedRoute>, string]>([
    ['offline', { drop: true }, "Can't reach the hosting panel. Check your internet connection."],
    ['hanging', { hang: true }, 'The hosting panel did not answer in time. Try again later.'],
    ['answering 500', { status: 500, body: { message: 'database down' } }, 'The hosting panel is having problems (HTTP 500): database down'],
  ])('a panel %s keeps the session: the application shows with a notice, packs play, a panel view asks again', async (_what, answer, text) => {
    await fixtures.panel.route({ method: 'GET', path: '/api/launcher/overview', times: 1, ...answer });
    const s = await open({
      storage: savedStorage(), bridge: { replies: { launch_instance: { pending: true } } },
      ...(answer.hang ? { requestBoundMs: SHORT_BOUND_MS } : {}),
    });
    const { page } = s;
    await page.getByTestId('sidebar').waitFor();
    expect(await page.getByTestId('session-banner').innerText()).toBe(`${text} Your installed packs can still be played.`);
    expect(await stored(page)).toStrictEqual(SAVED);
    expect(await page.getByTestId('user-chip').innerText()).toContain('Al_Player');

    // The installed pack plays while the panel is away.
    await page.getByRole('button', { name: 'Play', exact: true }).click();
    await page.getByTestId('game-console').waitFor();
    expect((await s.calls()).filter((c) => c.command === 'launch_instance')).toHaveLength(1);
    await page.getByTestId('game-console').getByRole('button', { name: 'Close' }).click();
    await page.getByTestId('game-console').waitFor({ state: 'detached' });

    // Back again: opening Servers asks the panel once more, and its answer replaces the notice.
    await fixtures.panel.route({ method: 'GET', path: '/api/launcher/overview', body: overview });
    await page.locator('aside [data-tab="servers"]').click();
    await page.locator('[data-view="servers"]').getByText('Alpha').first().waitFor();
    await page.getByTestId('session-banner').waitFor({ state: 'detached' });
    expect(await overviewRequests()).toHaveLength(2);
    expect(await stored(page)).toStrictEqual(SAVED);
    await expectNoRawText(page);
  });

  test('a panel that never answers holds "Restoring session..." for no longer than 20 s', async () => {
    await fixtures.panel.route({ method: 'GET', path: '/api/launcher/overview', hang: true });
    const s = await open({ storage: savedStorage() });
    const { page } = s;
    await page.clock.install();
    await page.reload();
    await page.getByText('Restoring session...').waitFor();
    await expect.poll(async () => (await overviewRequests()).length).toBe(2);
    // From here the page's time moves only when the test says so.
    await page.clock.pauseAt(await page.evaluate(() => Date.now() + 200));
    await page.clock.runFor(15_000);
    expect(await page.getByText('Restoring session...').count()).toBe(1);
    expect(await page.getByTestId('sidebar').count()).toBe(0);
    await page.clock.runFor(5_500);
    await page.getByTestId('sidebar').waitFor();
    expect(await page.getByTestId('session-banner').innerText()).toContain('The hosting panel did not answer in time.');
  });
});

describe('the sign-in screen', () => {
  test.each<[string, Partial<ScriptedRoute>, string]>([
    ['hangs', { hang: true }, 'The hosting panel did not answer in time. Try again later.'],
    ['is offline', { drop: true }, "Can't reach the hosting panel. Check your internet connection."],
    ['answers garbage', { body: '<html>proxy login</html>', raw: true }, 'The hosting panel sent a reply that could not be read. Try again later.'],
  ])('a panel that %s ends the wait with the text and the form back', async (_what, answer, text) => {
    await fixtures.panel.route({ method: 'POST', path: '/api/launcher/auth/login', ...answer });
    const { page } = await open({ ...(answer.hang ? { requestBoundMs: SHORT_BOUND_MS } : {}) });
    await page.getByLabel('Email').fill('al@example.org');
    await page.getByLabel('Password', { exact: true }).fill('pw');
    await page.getByRole('button', { name: 'Sign in' }).click();
    await page.getByRole('alert').filter({ hasText: text }).waitFor();
    expect(await page.getByLabel('Email').inputValue()).toBe('al@example.org');
    expect(await page.evaluate((k) => localStorage.getItem(k), SESSION_KEY)).toBeNull();
    await expectNoRawText(page);
  });
});
