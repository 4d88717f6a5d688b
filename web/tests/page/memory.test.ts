import { describe, expect, test, vi } from 'vitest';
import type { CDPSession, Page } from 'playwright-core';
import { endpoints, fixtures } from './support/harness';
import { previewStorage } from './support/accountFixtures';
import { sessionPerTest } from './support/perTest';
import { fixturePacks, serveCatalogue } from './support/modrinthFixture';

// Seven rounds of view switches, each waited out to rest: a few minutes on a machine loaded
// ten times over (the page's CPU slowed tenfold takes about two).
vi.setConfig({ testTimeout: 600_000 });

const open = sessionPerTest();

// Every view of the sidebar that opens without a question first, ending where the cycle began.
const VIEWS = ['browse', 'modpacks', 'servers', 'settings', 'profile', 'downloads', 'news', 'installed', 'discover'];

interface Held {
  listeners: number;
  nodes: number;
  intervals: number;
  timeouts: number;
  frames: number;
}

declare global {
  interface Window {
    __held: { intervals: Set<number>; timeouts: Set<number>; frames: Set<number> };
  }
}

// Before the page's own script: keeps the ids of the page's intervals, timeouts and animation
// frames that are still to run, so a view that left one behind shows in the count.
function trackTimers() {
  const held = { intervals: new Set<number>(), timeouts: new Set<number>(), frames: new Set<number>() };
  const { setInterval, clearInterval, setTimeout, clearTimeout, requestAnimationFrame, cancelAnimationFrame } = window;
  const forget = (id: number | undefined) => {
    if (id === undefined) return;
    held.intervals.delete(id);
    held.timeouts.delete(id);
  };
  window.setInterval = ((handler: TimerHandler, ms?: number, ...args: unknown[]) => {
    const id = setInterval(handler, ms, ...args);
    held.intervals.add(id);
    return id;
  }) as typeof window.setInterval;
  window.setTimeout = ((handler: TimerHandler, ms?: number, ...args: unknown[]) => {
    const id: number = setTimeout((...a: unknown[]) => {
      held.timeouts.delete(id);
      if (typeof handler === 'function') (handler as (...b: unknown[]) => void)(...a);
    }, ms, ...args);
    held.timeouts.add(id);
    return id;
  }) as typeof window.setTimeout;
  window.clearInterval = ((id?: number) => {
    forget(id);
    clearInterval(id);
  }) as typeof window.clearInterval;
  window.clearTimeout = ((id?: number) => {
    forget(id);
    clearTimeout(id);
  }) as typeof window.clearTimeout;
  window.requestAnimationFrame = (callback: FrameRequestCallback) => {
    const id = requestAnimationFrame((t) => {
      held.frames.delete(id);
      callback(t);
    });
    held.frames.add(id);
    return id;
  };
  window.cancelAnimationFrame = (id: number) => {
    held.frames.delete(id);
    cancelAnimationFrame(id);
  };
  window.__held = held;
}

async function held(page: Page, cdp: CDPSession): Promise<Held> {
  await cdp.send('HeapProfiler.collectGarbage');
  const { metrics } = await cdp.send('Performance.getMetrics');
  const metric = (name: string) => metrics.find((m) => m.name === name)?.value ?? -1;
  const timers = await page.evaluate(() => ({
    intervals: window.__held.intervals.size, timeouts: window.__held.timeouts.size, frames: window.__held.frames.size,
  }));
  return { listeners: metric('JSEventListeners'), nodes: metric('Nodes'), ...timers };
}

async function openView(page: Page, view: string) {
  await page.getByTestId('tab-list').locator(`[data-tab=${view}]`).click();
  await page.locator(`[data-view=${view}]`).waitFor();
  await page.getByTestId('view-loading').waitFor({ state: 'detached' });
}

// What the test itself sees the page send and not yet finish: a request in flight holds its
// signal's and its reader's listeners, and a busy machine may be slow to end it.
function requestsInFlight(page: Page): () => number {
  const open = new Set<unknown>();
  page.on('request', (r) => open.add(r));
  page.on('requestfinished', (r) => open.delete(r));
  page.on('requestfailed', (r) => open.delete(r));
  return () => open.size;
}

// Nothing of the page is still moving: no overlay open (an open layer listens on the document),
// no animation of the script running, no animation frame to come, no request in flight.
async function quiet(page: Page, inFlight: () => number): Promise<boolean> {
  if (inFlight() > 0) return false;
  return page.evaluate(() => {
    const layers = document.querySelectorAll('[data-radix-popper-content-wrapper],[role=dialog],[role=alertdialog],[role=menu],[role=tooltip]');
    // Only the script's own animations hold listeners (their end handlers); the style sheet's
    // (the logo's glow, the drifting embers) hold nothing of the page's and take many seconds.
    const scripted = (a: Animation) => !(a instanceof CSSAnimation) && !(a instanceof CSSTransition);
    const moving = document.getAnimations().some((a) => scripted(a) && (a.playState === 'running' || a.pending));
    return layers.length === 0 && !moving && window.__held.frames.size === 0;
  });
}

// What the page holds once it has come to rest: quiet, and the same figures twice running.
async function atRest(page: Page, cdp: CDPSession, inFlight: () => number): Promise<Held> {
  let last: Held | null = null;
  await expect.poll(async () => {
    if (!(await quiet(page, inFlight))) {
      last = null;
      return false;
    }
    const now = await held(page, cdp);
    const same = last !== null && JSON.stringify(now) === JSON.stringify(last);
    last = now;
    return same;
  }, { timeout: 120_000 }).toBe(true);
  return last!;
}

const ROUNDS = 7;

/** Each figure's least value over the given readings: a passing moment only ever adds. */
function floor(readings: Held[]): Held {
  const least = (k: keyof Held) => Math.min(...readings.map((r) => r[k]));
  return { listeners: least('listeners'), nodes: least('nodes'), intervals: least('intervals'), timeouts: least('timeouts'), frames: least('frames') };
}

describe('views release what they took', () => {
  // Each round visits every view and ends on Discover, where the page is measured at rest. A
  // leak grows with every round; something that only passes (a layer closing late, a request
  // a loaded machine is slow to end) shows in a reading now and then. So the last rounds'
  // least figures must not be above the first rounds' least figures.
  test('over 50 and more view switches the page comes to hold no more listeners, nodes, timers and frames than in the first rounds', async () => {
    await serveCatalogue(fixtures.modrinth, fixturePacks(endpoints.avatar));
    const { page, context } = await open({ storage: previewStorage('discover') });
    await context.addInitScript(trackTimers);
    await page.reload();
    await page.getByTestId('popular-row').first().waitFor();
    const inFlight = requestsInFlight(page);
    const cdp = await context.newCDPSession(page);
    await cdp.send('Performance.enable');

    // The first round also fetches each view's code and the images it shows, which are kept.
    const readings: Held[] = [];
    for (let round = 0; round < ROUNDS; round++) {
      for (const view of VIEWS) await openView(page, view);
      readings.push(await atRest(page, cdp, inFlight));
    }
    expect(readings[0].intervals, 'the carousel turns its slides with one interval').toBeLessThanOrEqual(1);
    const early = floor(readings.slice(0, 2));
    const late = floor(readings.slice(-2));
    const grown = (Object.keys(early) as (keyof Held)[]).filter((k) => late[k] > early[k]);
    expect(grown.map((k) => `${k}: ${early[k]} -> ${late[k]}`), JSON.stringify(readings)).toEqual([]);
  });
});
