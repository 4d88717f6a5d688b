import { describe, expect, test, vi } from 'vitest';
import type { CDPSession, Page } from 'playwright-core';
import { endpoints, fixtures } from './support/harness';
import { previewStorage } from './support/accountFixtures';
import { sessionPerTest } from './support/perTest';
import { fixturePacks, serveCatalogue } from './support/modrinthFixture';

// Many view switches in a row on a busy machine.
vi.setConfig({ testTimeout: 180_000 });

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

// What the page holds once it has come to rest: the same figures twice running.
async function atRest(page: Page, cdp: CDPSession): Promise<Held> {
  let last = await held(page, cdp);
  await expect.poll(async () => {
    const now = await held(page, cdp);
    const same = JSON.stringify(now) === JSON.stringify(last) && now.frames === 0;
    last = now;
    return same;
  }, { timeout: 30_000 }).toBe(true);
  return last;
}

describe('views release what they took', () => {
  test('after 50 view switches the page holds as many listeners, nodes, timers and frames as after the first round', async () => {
    await serveCatalogue(fixtures.modrinth, fixturePacks(endpoints.avatar));
    const { page, context } = await open({ storage: previewStorage('discover') });
    await context.addInitScript(trackTimers);
    await page.reload();
    await page.getByTestId('popular-row').first().waitFor();
    const cdp = await context.newCDPSession(page);
    await cdp.send('Performance.enable');

    // One round first: each view's code arrives and is kept, and so are the images it showed.
    for (const view of VIEWS) await openView(page, view);
    const first = await atRest(page, cdp);
    expect(first.intervals, 'the carousel turns its slides with one interval').toBeLessThanOrEqual(1);

    for (let i = 0; i < 50; i++) await openView(page, VIEWS[i % VIEWS.length]);
    await openView(page, 'discover');
    expect(await atRest(page, cdp)).toEqual(first);
  });
});
