import type { Page } from 'playwright-core';
import { afterAll, afterEach, beforeEach, describe, expect, test, vi } from 'vitest';
import { closeBrowser, endpoints, fixtures, openApp, type AppSession, type OpenOptions } from './support/harness';
import { previewStorage } from './support/accountFixtures';
import { fixturePacks, serveCatalogue } from './support/modrinthFixture';

// Each test walks several views in Chromium, which takes a while on a busy machine.
vi.setConfig({ testTimeout: 120_000 });

let app: AppSession | null = null;
async function open(opts: OpenOptions = {}) {
  app = await openApp(opts);
  return app;
}

beforeEach(async () => {
  await Promise.all([fixtures.panel.reset(), fixtures.avatar.reset(), fixtures.modrinth.reset()]);
  await serveCatalogue(fixtures.modrinth, fixturePacks(endpoints.avatar));
});
afterEach(async () => {
  const s = app;
  app = null;
  if (!s) return;
  const errors = s.console.filter((l) => l.startsWith('pageerror'));
  await s.close();
  expect(s.foreign, 'requests to hosts other than the app and its fixtures').toEqual([]);
  expect(errors, 'page errors').toEqual([]);
});
afterAll(closeBrowser);

/** Every animation of the page that is running now: its element, name and cycle count. */
function running(page: Page) {
  return page.evaluate(() => document.getAnimations()
    .filter((a) => a.playState === 'running')
    .map((a) => {
      const target = (a.effect as KeyframeEffect | null)?.target as Element | null;
      return {
        name: (a as CSSAnimation).animationName ?? a.id ?? '',
        iterations: a.effect?.getTiming().iterations ?? 1,
        element: target ? `${target.tagName.toLowerCase()}.${String(target.getAttribute('class') ?? '').slice(0, 80)}` : '?',
      };
    }));
}

/**
 * Plays the page's animations fast (the browser's own animation clock, not the page's timers),
 * so loops that end after a few slow cycles end within a moment.
 */
async function fastAnimations(s: AppSession) {
  const cdp = await s.context.newCDPSession(s.page);
  await cdp.send('Animation.enable');
  await cdp.send('Animation.setPlaybackRate', { playbackRate: 40 });
}

/** Waits until no animation runs at all; on a time-out, names the ones still running. */
async function comesToRest(page: Page, where: string) {
  try {
    await page.waitForFunction(() => document.getAnimations().every((a) => a.playState !== 'running'), undefined, { timeout: 20_000 });
  } catch {
    expect(await running(page), `animations still running on ${where}`).toEqual([]);
  }
}

const VIEWS = ['discover', 'modpacks', 'servers', 'browse', 'news', 'installed', 'downloads', 'profile', 'settings', 'editor'];

describe('decorative motion comes to rest', () => {
  test('no animation runs without end, and every one ends, on the sign-in screen and on every view', async () => {
    const s = await open({ bridge: false });
    const { page } = s;
    await page.getByRole('heading', { name: 'Welcome to the launcher' }).waitFor();
    // The animated logo does move at first: it is resting that is asked of it, not stillness.
    const logo = await running(page);
    expect(logo.some((a) => a.name === 'logo-glow' && Number.isFinite(a.iterations) && a.iterations > 0)).toBe(true);
    expect(logo.filter((a) => a.iterations === Infinity)).toEqual([]);
    await fastAnimations(s);
    await comesToRest(page, 'the sign-in screen');

    await page.getByRole('button', { name: 'Continue without an account' }).click();
    await page.getByTestId('sidebar').waitFor();
    await fastAnimations(s);
    for (const view of VIEWS) {
      await page.locator(`[data-tab="${view}"]`).click();
      if (view === 'editor') {
        await page.getByRole('checkbox').check();
        await page.getByRole('button', { name: 'Enter editor' }).click();
      }
      await page.locator(`[data-view="${view}"]`).waitFor();
      await page.getByTestId('view-loading').waitFor({ state: 'detached' });
      if (view === 'discover') await page.getByTestId('popular-row').first().waitFor();
      expect((await running(page)).filter((a) => a.iterations === Infinity), `endless animations on ${view}`).toEqual([]);
      await comesToRest(page, `the ${view} view`);
    }
  });

  test('the online dots ping a few times and then rest as a plain dot', async () => {
    const s = await open({ bridge: false, storage: previewStorage('servers') });
    const { page } = s;
    await page.getByTestId('servers-view').waitFor();
    const pings = await page.evaluate(() => [...document.querySelectorAll('.animate-ping')].map((e) => {
      const a = e.getAnimations()[0];
      return { name: getComputedStyle(e).animationName, iterations: a?.effect?.getTiming().iterations ?? null };
    }));
    expect(pings.length).toBeGreaterThanOrEqual(2);
    for (const p of pings) {
      expect(p.name).toBe('ping');
      expect(Number.isFinite(p.iterations) && (p.iterations as number) >= 1).toBe(true);
    }
    await fastAnimations(s);
    await comesToRest(page, 'the servers view');
    expect(await page.getByTestId('active-server').getByText('Live').isVisible()).toBe(true);
  });
});

describe('reduced motion and a window out of sight', () => {
  test('with reduced motion asked for, the decorative loops never start', async () => {
    const s = await open({ bridge: false });
    await s.page.emulateMedia({ reducedMotion: 'reduce' });
    await s.page.getByRole('heading', { name: 'Welcome to the launcher' }).waitFor();
    const names = await s.page.evaluate(() => ['.logo-glow', '.logo-float'].map((sel) => getComputedStyle(document.querySelector(sel)!).animationName));
    expect(names).toEqual(['none', 'none']);
    await s.page.getByRole('button', { name: 'Continue without an account' }).click();
    await s.page.locator('[data-tab="servers"]').click();
    await s.page.getByTestId('servers-view').waitFor();
    const pings = await s.page.evaluate(() => [...document.querySelectorAll('.animate-ping')].map((e) => getComputedStyle(e).animationName));
    expect(pings.length).toBeGreaterThan(0);
    expect(new Set(pings)).toEqual(new Set(['none']));
    await s.page.locator('[data-tab="discover"]').click();
    await s.page.getByTestId('popular-row').first().waitFor();
    const particles = await s.page.evaluate(() => [...document.querySelectorAll('[data-testid=hero-carousel] .animate-drift')].map((e) => getComputedStyle(e).animationName));
    expect(particles.length).toBe(18);
    expect(new Set(particles)).toEqual(new Set(['none']));
  });

  test('the loops pause while the window is in the background and go on when it comes back', async () => {
    const { page } = await open({ bridge: false });
    await page.getByRole('heading', { name: 'Welcome to the launcher' }).waitFor();
    const state = () => page.evaluate(() => ({
      away: document.documentElement.hasAttribute('data-window-away'),
      glow: document.querySelector('.logo-glow')!.getAnimations()[0]?.playState ?? 'none',
    }));
    expect(await state()).toEqual({ away: false, glow: 'running' });
    await page.evaluate(() => window.dispatchEvent(new Event('blur')));
    expect(await state()).toEqual({ away: true, glow: 'paused' });
    await page.evaluate(() => window.dispatchEvent(new Event('focus')));
    expect(await state()).toEqual({ away: false, glow: 'running' });
  });
});

describe('a running game', () => {
  const pack = {
    id: 'g', slug: 'g-slug', name: 'Pack g', author: 'Someone', description: 'A pack', version: '1.0', iconUrl: null,
    installedAt: '2024-01-01T00:00:00.000Z', lastPlayedAt: null, sizeBytes: 0, instancePath: '/inst/g', loader: null, minecraftVersion: '1.20.1',
  };

  /** The desktop app with one installed pack, its game started from the card's Play. */
  async function play() {
    const s = await open({
      bridge: { replies: { launch_instance: { pending: true } } },
      storage: { ...previewStorage('modpacks'), 'modpack.launcher.library': JSON.stringify({ installed: [pack], downloads: [] }) },
    });
    await s.page.getByRole('button', { name: 'Play', exact: true }).click();
    await s.page.getByTestId('pack-running').getByText('Starting…').waitFor();
    const call = (await s.calls()).find((c) => c.command === 'launch_instance')!;
    return { s, sessionId: (call.args.options as { sessionId: string }).sessionId };
  }

  /** The page's animations that never end, with their play state. */
  const endless = (page: Page) => page.evaluate(() => document.getAnimations()
    .filter((a) => a.effect?.getTiming().iterations === Infinity)
    .map((a) => ({ name: (a as CSSAnimation).animationName ?? '', state: a.playState })));

  test('the card of a running game shows a still mark, and every view with the game running comes to rest', async () => {
    const { s, sessionId } = await play();
    const { page } = s;
    await s.emit('launch:lifecycle', { sessionId, status: 'started', pid: 4242 });
    await page.getByTestId('pack-running').getByText('Running').waitFor();
    expect(await page.getByTestId('pack-running-mark').count()).toBe(1);
    expect(await page.getByTestId('pack-running').evaluate((e) => e.getAnimations({ subtree: true }).length)).toBe(0);
    // The console the launch opened is closed again, as a player leaves it.
    await page.getByTestId('game-console').getByRole('button', { name: 'Close' }).click();
    await page.getByTestId('game-console').waitFor({ state: 'detached' });
    await fastAnimations(s);
    for (const view of VIEWS) {
      await page.locator(`[data-tab="${view}"]`).click();
      if (view === 'editor') {
        await page.getByRole('checkbox').check();
        await page.getByRole('button', { name: 'Enter editor' }).click();
      }
      await page.locator(`[data-view="${view}"]`).waitFor();
      await page.getByTestId('view-loading').waitFor({ state: 'detached' });
      expect(await endless(page), `endless animations on ${view} with a game running`).toEqual([]);
      await comesToRest(page, `the ${view} view with a game running`);
    }
  });

  test('while the window is away every endless animation holds, and turns again when it comes back', async () => {
    const { s } = await play();
    const { page } = s;
    // Starting is work going on: its spinner turns without end until the game has started.
    const before = await endless(page);
    expect(before.length).toBeGreaterThan(0);
    expect(new Set(before.map((a) => a.state))).toEqual(new Set(['running']));
    await page.evaluate(() => window.dispatchEvent(new Event('blur')));
    expect(new Set((await endless(page)).map((a) => a.state))).toEqual(new Set(['paused']));
    await page.evaluate(() => window.dispatchEvent(new Event('focus')));
    expect(new Set((await endless(page)).map((a) => a.state))).toEqual(new Set(['running']));
  });
});

describe('views loaded on demand', () => {
  test('start-up fetches no view but the first; another view arrives when opened and renders', async () => {
    const s = await open({ bridge: false, storage: previewStorage('discover') });
    const { page } = s;
    const scripts: string[] = [];
    page.on('request', (r) => {
      if (r.resourceType() === 'script') scripts.push(new URL(r.url()).pathname);
    });
    await page.getByTestId('popular-row').first().waitFor();
    const loadedAtStart = await page.evaluate(() => performance.getEntriesByType('resource')
      .map((e) => new URL(e.name).pathname).filter((p) => p.endsWith('.js')));
    for (const view of ['BrowseView', 'ServersView', 'SettingsView', 'EditorView', 'ProfileView']) {
      expect(loadedAtStart.filter((p) => p.includes(`/${view}-`)), `${view} loaded at start`).toEqual([]);
    }
    await page.locator('[data-tab="browse"]').click();
    await page.getByTestId('project-card').first().waitFor();
    expect(scripts.filter((p) => /^\/assets\/BrowseView-[\w-]+\.js$/.test(p))).toHaveLength(1);
    await page.locator('[data-tab="settings"]').click();
    await page.locator('[data-view="settings"]').getByRole('heading').first().waitFor();
    expect(scripts.filter((p) => /^\/assets\/SettingsView-[\w-]+\.js$/.test(p))).toHaveLength(1);
  });
});
