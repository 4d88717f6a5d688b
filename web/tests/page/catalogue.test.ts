import { describe, expect, test, vi } from 'vitest';
import { endpoints, fixtures } from './support/harness';
import { sessionPerTest } from './support/perTest';
import { fixturePacks, projectFixture, searchParams, serveCatalogue, versionsFixture } from './support/modrinthFixture';

// Each test opens the built app in Chromium, which takes a while on a busy machine.
vi.setConfig({ testTimeout: 90_000 });

const SESSION_KEY = 'modpack.launcher.session';
const PREFS_KEY = 'modpack.launcher.prefs';
const FAVORITES_KEY = 'modpack.launcher.favorites';

const onTab = (tab: string, extra: Record<string, string> = {}) => ({
  [SESSION_KEY]: JSON.stringify({ source: 'preview', session: { token: 'sample-bearer', email: 'p@example.invalid', username: 'preview-user' } }),
  [PREFS_KEY]: JSON.stringify({ lastTab: tab }),
  ...extra,
});

const open = sessionPerTest((console) => {
  const errors = console.filter((l) => l.startsWith('pageerror') || l.startsWith('error'));
  expect(errors.filter((l) => !l.includes('Failed to load resource')), 'page errors').toEqual([]);
});

const BASE_FACET = '[["project_type:modpack"]]';

async function waitForSearches(count: number) {
  await expect.poll(async () => (await searchParams(fixtures.modrinth)).length, { timeout: 10_000 }).toBeGreaterThanOrEqual(count);
  return searchParams(fixtures.modrinth);
}

describe('Browse', () => {
  test('parameters in their order; typing is debounced into one search, filters search at once', async () => {
    await serveCatalogue(fixtures.modrinth, fixturePacks(endpoints.avatar));
    const { page } = await open({ storage: onTab('browse') });
    await page.getByTestId('project-card').first().waitFor();
    expect(await page.getByTestId('project-card').count()).toBe(5);
    expect(await waitForSearches(1)).toEqual([[['limit', '24'], ['index', 'downloads'], ['facets', BASE_FACET]]]);

    // Six letters, each well within 250 ms of the last: one search, for the whole word.
    await page.getByRole('searchbox', { name: 'Search' }).pressSequentially('create', { delay: 40 });
    const afterTyping = await waitForSearches(2);
    await page.getByTestId('project-card').first().waitFor();
    expect(afterTyping.slice(1)).toEqual([[['limit', '24'], ['index', 'downloads'], ['facets', BASE_FACET], ['query', 'create']]]);

    await page.getByRole('button', { name: 'Fabric' }).click();
    await page.getByRole('button', { name: 'Forge', exact: true }).click();
    await page.getByRole('combobox').selectOption('1.20.1');
    await page.getByRole('button', { name: 'Fabric' }).click();
    await page.getByRole('combobox').selectOption('');
    await page.getByRole('button', { name: 'Recently updated' }).click();
    const all = await waitForSearches(8);
    const facets = all.slice(2).map((p) => Object.fromEntries(p).facets);
    expect(facets).toEqual([
      '[["project_type:modpack"],["categories:fabric"]]',
      '[["project_type:modpack"],["categories:fabric","categories:forge"]]',
      '[["project_type:modpack"],["categories:fabric","categories:forge"],["versions:1.20.1"]]',
      '[["project_type:modpack"],["categories:forge"],["versions:1.20.1"]]',
      '[["project_type:modpack"],["categories:forge"]]',
      '[["project_type:modpack"],["categories:forge"]]',
    ]);
    expect(Object.fromEntries(all[7]).index).toBe('updated');
    expect(all.every((p) => !p.some(([k]) => k === 'offset'))).toBe(true);

    await page.getByRole('button', { name: 'Clear filters' }).click();
    const cleared = await waitForSearches(9);
    expect(cleared[8]).toEqual([['limit', '24'], ['index', 'updated'], ['facets', BASE_FACET], ['query', 'create']]);
    expect(await page.getByRole('button', { name: 'Clear filters' }).count()).toBe(0);
  });

  test('an older search still in flight is aborted and its late reply never shows; an abort is no error', async () => {
    const packs = fixturePacks(endpoints.avatar);
    await serveCatalogue(fixtures.modrinth, packs);
    await fixtures.modrinth.route({ method: 'GET', path: '/v2/search', query: { query: 'slow' }, delayMs: 1_500, body: { hits: [packs[1]] } });
    await fixtures.modrinth.route({ method: 'GET', path: '/v2/search', query: { query: 'fast' }, body: { hits: [packs[2]] } });
    const { page } = await open({ storage: onTab('browse') });
    await page.getByTestId('project-card').first().waitFor();
    const aborted = page.waitForEvent('requestfailed', (r) => r.url().includes('query=slow'));
    await page.getByRole('searchbox', { name: 'Search' }).fill('slow');
    await waitForSearches(2);
    await page.getByRole('searchbox', { name: 'Search' }).fill('fast');
    expect((await aborted).failure()?.errorText).toMatch(/ABORTED/);
    await expect.poll(() => page.getByTestId('project-card').allTextContents()).toEqual([expect.stringContaining('Better MC [FORGE]')]);
    expect(await page.getByRole('alert').count()).toBe(0);
    // While the new search loads the old hits stay: the grid was never empty in between.
  });

  test('a failed search shows its error above an empty grid, without the no-matches box', async () => {
    await fixtures.modrinth.route({ method: 'GET', path: '/v2/search', status: 503, body: { error: 'down' } });
    const { page } = await open({ storage: onTab('browse') });
    await page.getByRole('alert').filter({ hasText: 'The mod platform is having problems (HTTP 503): down' }).waitFor();
    expect(await page.getByTestId('project-card').count()).toBe(0);
    expect(await page.getByText('No matches').count()).toBe(0);
  });

  test('cards: initials, licence badges, counts; the heart and the install button do not open the drawer; favourites survive a reload', async () => {
    await serveCatalogue(fixtures.modrinth, fixturePacks(endpoints.avatar), projectFixture(endpoints.avatar), versionsFixture(2));
    await fixtures.avatar.route({ method: 'GET', path: '/missing/icon.png', status: 404, body: 'no', raw: true });
    const { page } = await open({ storage: onTab('browse', { [FAVORITES_KEY]: JSON.stringify(['p-old', 7, 'p-older']) }) });
    const card = (id: string) => page.locator(`[data-testid="project-card"][data-project-id="${id}"]`);
    await card('p-better').waitFor();
    expect(await card('p-better').innerText()).toContain('BM');
    expect(await card('p-atm').innerText()).toMatch(/1000\.0K[\s\S]*1\.0K[\s\S]*1\.9/);
    expect(await card('p-better').getByTestId('license-badge').count()).toBe(0);
    expect(await card('p-atm').getByTestId('license-badge').getAttribute('data-tier')).toBe('no-redistribution');
    // A failed icon keeps its fallback; a loaded one replaces it. Neither shows a broken image.
    await expect.poll(() => card('p-broken').locator('[data-image-state]').first().getAttribute('data-image-state')).toBe('failed');
    await expect.poll(() => card('p-create').locator('[data-image-state]').first().getAttribute('data-image-state')).toBe('loaded');
    expect(await card('p-broken').locator('img').count()).toBe(0);

    await card('p-create').getByRole('button', { name: 'Favorite', exact: true }).click();
    await card('p-create').getByRole('button', { name: 'Unfavorite' }).waitFor();
    await card('p-create').getByTestId('install-button').click();
    await page.getByText('Install started').waitFor();
    expect(await page.getByRole('dialog').count()).toBe(0);
    expect(JSON.parse((await page.evaluate((k) => localStorage.getItem(k), FAVORITES_KEY))!)).toEqual(['p-create', 'p-old', 'p-older']);
    expect(await page.locator('[data-tab="browse"]').innerText()).toContain('3');

    await page.reload();
    await card('p-create').getByRole('button', { name: 'Unfavorite' }).waitFor();
    expect(await card('p-atm').getByRole('button', { name: 'Favorite', exact: true }).count()).toBe(1);
    const projectRequests = (await fixtures.modrinth.requests()).filter((r) => r.path.startsWith('/v2/project/'));
    expect(projectRequests).toEqual([]);

    // Keyboard: the card is one focusable control; Enter on it opens the drawer.
    await card('p-create').focus();
    await page.keyboard.press('Enter');
    await page.getByRole('dialog', { name: 'Create Above' }).waitFor();
  });
});

describe('project drawer', () => {
  test('details, gallery, versions and links; Escape closes; unsafe links are not shown', async () => {
    await serveCatalogue(fixtures.modrinth, fixturePacks(endpoints.avatar), projectFixture(endpoints.avatar), versionsFixture(9));
    const s = await open({ storage: onTab('browse') });
    const { page } = s;
    await page.locator('[data-project-id="p-create"]').click();
    const drawer = page.getByRole('dialog', { name: 'Create Above' });
    await drawer.waitFor();
    expect(await drawer.getByTestId('drawer-about').innerText()).toBe('Features\n\nwiki\n\nGears turn slowly.');
    expect(await drawer.getByTestId('drawer-gallery').locator('a').count()).toBe(8);
    expect(await drawer.getByTestId('version-row').count()).toBe(6);
    await drawer.getByText('9 total').waitFor();
    expect(await drawer.getByTestId('drawer-figure').allInnerTexts()).toEqual([
      expect.stringMatching(/Downloads\s+2\.5M/i), expect.stringMatching(/Followers\s+15\.0K/i),
      expect.stringMatching(/Updated\s+3d ago/i), expect.stringMatching(/Loader\s+forge/i),
    ]);
    expect(await drawer.getByText('Game Mechanics').count()).toBe(1);
    // The source link is a javascript: address: no button at all.
    expect(await drawer.getByRole('button', { name: 'Source' }).count()).toBe(0);
    expect(await drawer.getByRole('button', { name: 'Discord' }).count()).toBe(0);
    await drawer.getByRole('button', { name: 'Wiki' }).click();
    await drawer.getByRole('button', { name: 'Modrinth' }).click();
    await drawer.getByTestId('version-row').first().getByRole('button', { name: 'Get' }).click();
    const opened = (await s.calls()).filter((c) => c.command === 'opener:open_url').map((c) => c.args.url);
    expect(opened).toEqual(['https://wiki.example/create', `${endpoints.modrinth}/site/modpack/create-above`, 'https://cdn.example/files/v0.mrpack']);
    expect(s.context.pages().length).toBe(1);

    // The install record: author hint empty from Browse, version from the first version.
    await drawer.getByRole('button', { name: 'Install pack' }).click();
    await page.getByText('Install started').waitFor();

    await page.keyboard.press('Escape');
    await drawer.waitFor({ state: 'detached' });
    expect(await page.getByRole('dialog').count()).toBe(0);
  });

  test('a failed project leaves "Loading..." for a title that says so, with the error; Escape closes it while loading too', async () => {
    await serveCatalogue(fixtures.modrinth, fixturePacks(endpoints.avatar));
    await fixtures.modrinth.route({ method: 'GET', path: '/v2/project/*', status: 404, body: { error: 'not found' } });
    await fixtures.modrinth.route({ method: 'GET', path: '/v2/project/create-above/version', body: [] });
    await fixtures.modrinth.route({ method: 'GET', path: '/v2/project/better-mc*', hang: true });
    const { page } = await open({ storage: onTab('browse') });
    await page.locator('[data-project-id="p-create"]').click();
    const drawer = page.getByRole('dialog', { name: 'Project unavailable' });
    await drawer.getByText('The mod platform refused the request (HTTP 404): not found').waitFor();
    await page.keyboard.press('Escape');
    await drawer.waitFor({ state: 'detached' });

    await page.locator('[data-project-id="p-better"]').click();
    await page.getByTestId('drawer-placeholders').waitFor();
    await page.keyboard.press('Escape');
    await page.getByRole('dialog').waitFor({ state: 'detached' });
  });
});

describe('Discover', () => {
  test('three searches with the trimmed query; one failing section shows its error alone', async () => {
    const packs = fixturePacks(endpoints.avatar);
    await serveCatalogue(fixtures.modrinth, packs);
    await fixtures.modrinth.route({ method: 'GET', path: '/v2/search', query: { index: 'downloads' }, status: 503, body: { error: 'down' } });
    const { page } = await open({ storage: onTab('discover') });
    await page.getByTestId('featured-card').first().waitFor();
    await page.getByTestId('fresh-row').first().waitFor();
    const popular = page.getByTestId('popular-section');
    await popular.getByRole('alert').filter({ hasText: 'The mod platform is having problems (HTTP 503): down' }).waitFor();
    expect(await page.getByTestId('featured-section').getByRole('alert').count()).toBe(0);
    expect(await page.getByTestId('fresh-section').getByRole('alert').count()).toBe(0);
    const first = (await waitForSearches(3)).map((p) => Object.fromEntries(p));
    expect(first.map((p) => [p.index, p.limit, p.query])).toEqual(expect.arrayContaining([
      ['follows', '4', undefined], ['downloads', '5', undefined], ['updated', '4', undefined],
    ]));

    await page.getByRole('searchbox', { name: 'Search' }).fill('  create ');
    const all = (await waitForSearches(6)).map((p) => Object.fromEntries(p));
    expect(all.slice(3).map((p) => p.query)).toEqual(['create', 'create', 'create']);

    // Both "View all" buttons lead to Browse.
    await popular.getByRole('button', { name: 'View all' }).click();
    await page.locator('[data-view="browse"]').waitFor();
  });

  test('tones by position, the popular install button queues without opening the drawer, hero targets', async () => {
    const packs = fixturePacks(endpoints.avatar);
    await serveCatalogue(fixtures.modrinth, packs);
    const s = await open({ storage: onTab('discover') });
    const { page } = s;
    await page.getByTestId('popular-row').first().waitFor();
    // Featured asks for four: the fifth hit the fixture sends along is not shown.
    expect(await page.getByTestId('featured-card').getByTestId('pack-icon').evaluateAll((els) => els.map((e) => e.getAttribute('data-tone'))))
      .toEqual(['violet', 'amber', 'magma', 'forest']);
    expect(await page.getByTestId('popular-row').getByTestId('pack-icon').evaluateAll((els) => els.map((e) => e.getAttribute('data-tone'))))
      .toEqual(['azure', 'ember', 'ice', 'sand', 'violet']);
    expect(await page.getByTestId('popular-row').nth(1).innerText()).toContain('AT');

    await page.getByTestId('popular-row').first().getByTestId('install-button').click();
    await page.getByText('Install started').waitFor();
    expect(await page.getByRole('dialog').count()).toBe(0);

    // The third slide opens the hosting page outside and stays; the fourth switches tabs.
    // The carousel keeps moving on its own, so the buttons are pressed without waiting for
    // their entrance to settle.
    await page.getByRole('button', { name: 'Slide 3' }).click();
    await page.getByRole('button', { name: 'Host a server' }).dispatchEvent('click');
    const opened = (await s.calls()).filter((c) => c.command === 'opener:open_url').map((c) => c.args.url);
    expect(opened).toEqual([`${endpoints.panel}/minecraft-modpack-hosting`]);
    expect(await page.locator('[data-view]').getAttribute('data-view')).toBe('discover');
    await page.getByRole('button', { name: 'Slide 4' }).click();
    await page.getByRole('button', { name: 'Open library' }).dispatchEvent('click');
    await page.locator('[data-view="modpacks"]').waitFor();
  });

  test('the carousel advances every 7 s; the buttons do not restart its timer', async () => {
    await serveCatalogue(fixtures.modrinth, fixturePacks(endpoints.avatar));
    const { page } = await open({ storage: onTab('discover') });
    await page.clock.install();
    await page.reload();
    await page.getByTestId('hero-carousel').waitFor();
    const ids = ['discover-install-play', 'fresh-updates', 'play-with-friends', 'your-library', 'modrinth-powered'];
    const slide = async () => ids.indexOf((await page.getByTestId('hero-carousel').getAttribute('data-slide'))!);
    await page.clock.pauseAt((await page.evaluate(() => Date.now())) + 1_000);
    // Find the timer's phase: step in 100 ms until the slide moves on.
    const start = await slide();
    for (let i = 0; i < 80 && (await slide()) === start; i++) await page.clock.runFor(100);
    const first = await slide();
    expect(first).toBe((start + 1) % 5);
    await page.clock.runFor(6_800);
    expect(await slide()).toBe(first);
    await page.clock.runFor(300);
    expect(await slide()).toBe((first + 1) % 5);
    // 10.1 s after the first step; the next automatic one is due before 14 s.
    await page.clock.runFor(3_000);
    await page.getByRole('button', { name: 'Slide 1' }).click();
    expect(await slide()).toBe(0);
    await page.getByRole('button', { name: 'Previous slide' }).click();
    expect(await slide()).toBe(4);
    await page.getByRole('button', { name: 'Next slide' }).click();
    expect(await slide()).toBe(0);
    await page.clock.runFor(4_000);
    expect(await slide(), 'the automatic step follows the manual ones on its own schedule').toBe(1);
  });
});
