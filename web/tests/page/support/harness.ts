import { chromium, type Browser, type BrowserContext, type Page } from 'playwright-core';
import { inject } from 'vitest';
import { chromiumArgs, chromiumPath } from '../../../scripts/chromium.mjs';
import { FixtureClient } from './fixtureServer';
import { installFakeBridge, type FakeBridgeConfig, type FakeCall, type FakeReply } from './fakeBridge';

export const endpoints = {
  get app() { return inject('appUrl'); },
  get modrinth() { return inject('modrinthUrl'); },
  get panel() { return inject('panelUrl'); },
  get avatar() { return inject('avatarUrl'); },
  /** The dialog and menu bench page (tests/page/overlays). */
  get overlays() { return inject('overlaysUrl'); },
};

export const fixtures = {
  get modrinth() { return new FixtureClient(inject('modrinthUrl')); },
  get panel() { return new FixtureClient(inject('panelUrl')); },
  get avatar() { return new FixtureClient(inject('avatarUrl')); },
};

let browser: Browser | null = null;

export async function launchBrowser(): Promise<Browser> {
  browser ??= await chromium.launch({ executablePath: chromiumPath, args: chromiumArgs });
  return browser;
}

export async function closeBrowser(): Promise<void> {
  await browser?.close();
  browser = null;
}

export interface AppSession {
  page: Page;
  context: BrowserContext;
  /** Console output of the page (every type), for checks that secrets never appear there. */
  console: string[];
  /** Requests the page tried to send to a host that is neither the app nor a fixture. */
  foreign: string[];
  calls(): Promise<FakeCall[]>;
  emit(event: string, payload: unknown): Promise<void>;
  settle(index: number, reply: FakeReply): Promise<void>;
  close(): Promise<void>;
}

export interface OpenOptions {
  /** The fake bridge; false opens the page as a plain browser (web preview). */
  bridge?: FakeBridgeConfig | false;
  /** Local storage to hold before the application first starts. */
  storage?: Record<string, string>;
  viewport?: { width: number; height: number };
  /** A shorter time bound for remote requests, handed the way a test build's shell hands it. */
  requestBoundMs?: number;
}

/** Opens the built application in a fresh browser context. */
export async function openApp(opts: OpenOptions = {}): Promise<AppSession> {
  const b = await launchBrowser();
  const context = await b.newContext({ viewport: opts.viewport ?? { width: 1460, height: 920 } });
  const allowed = [endpoints.app, endpoints.modrinth, endpoints.panel, endpoints.avatar].map((u) => new URL(u).origin);
  const foreign: string[] = [];
  await context.route('**/*', (route) => {
    const url = route.request().url();
    if (url.startsWith('data:') || url.startsWith('blob:') || allowed.includes(new URL(url).origin)) {
      return route.continue();
    }
    foreign.push(url);
    return route.abort('blockedbyclient');
  });
  // Window-open fallbacks must not reach anything real either.
  context.on('page', (p) => {
    p.on('framenavigated', (f) => {
      const url = f.url();
      if (f === p.mainFrame() && url !== 'about:blank' && !allowed.includes(new URL(url).origin)) foreign.push(`window.open: ${url}`);
    });
  });
  if (opts.bridge !== false) {
    await context.addInitScript(installFakeBridge, opts.bridge ?? {});
  }
  if (opts.requestBoundMs !== undefined) {
    await context.addInitScript((ms) => {
      Object.defineProperty(window, '__TARNWICK_ENDPOINTS__', { value: Object.freeze({ REQUEST_BOUND_MS: String(ms) }) });
    }, opts.requestBoundMs);
  }
  const page = await context.newPage();
  const consoleLines: string[] = [];
  page.on('console', (m) => consoleLines.push(`${m.type()}: ${m.text()}`));
  page.on('pageerror', (e) => consoleLines.push(`pageerror: ${e.message}`));
  if (opts.storage) {
    await page.goto(`${endpoints.app}/__seed`);
    await page.evaluate((entries) => {
      for (const [k, v] of Object.entries(entries)) localStorage.setItem(k, v);
    }, opts.storage);
  }
  await page.goto(`${endpoints.app}/`);
  return {
    page,
    context,
    console: consoleLines,
    foreign,
    calls: () => page.evaluate(() => (window as unknown as { __TARNWICK_FAKE__: { calls: FakeCall[] } }).__TARNWICK_FAKE__.calls),
    emit: (event, payload) => page.evaluate(([e, p]) => {
      (window as unknown as { __TARNWICK_FAKE__: { __emit(e: string, p: unknown): void } }).__TARNWICK_FAKE__.__emit(e as string, p);
    }, [event, payload] as const),
    settle: (index, reply) => page.evaluate(([i, r]) => {
      (window as unknown as { __TARNWICK_FAKE__: { settle(i: number, r: unknown): void } }).__TARNWICK_FAKE__.settle(i as number, r);
    }, [index, reply] as const),
    close: () => context.close(),
  };
}

/**
 * A press on the page outside an overlay that has just opened. An overlay starts listening for
 * outside presses one timer turn after it mounts, and a loaded browser may deliver the press
 * before that turn: the page's pending timers run first, as they would for any human hand.
 */
export async function pressOutside(page: Page, x: number, y: number): Promise<void> {
  await page.evaluate(() => new Promise((r) => setTimeout(r, 0)));
  await page.evaluate(() => new Promise((r) => setTimeout(r, 0)));
  await page.mouse.click(x, y);
}
