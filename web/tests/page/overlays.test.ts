import { afterAll, afterEach, beforeEach, describe, expect, test } from 'vitest';
import type { BrowserContext, Page } from 'playwright-core';
import { closeBrowser, endpoints, launchBrowser, pressOutside } from './support/harness';

// The dialog and menu base on a bench page of its own (tests/page/overlays): the confirmation
// prompt, a dialog with a prompt over it, and a drop-down menu, with plain buttons behind.
let context: BrowserContext;
let page: Page;

beforeEach(async () => {
  context = await (await launchBrowser()).newContext({ viewport: { width: 1100, height: 720 } });
  page = await context.newPage();
  await page.goto(endpoints.overlays);
  await page.getByRole('button', { name: 'Ask' }).waitFor();
});
afterEach(() => context.close());
afterAll(closeBrowser);

const focused = () => page.evaluate(() => {
  const el = document.activeElement;
  return el ? `${el.tagName.toLowerCase()}:${el.textContent?.trim() || el.getAttribute('aria-label') || ''}` : '';
});
const inDialog = () => page.evaluate(() => document.activeElement?.closest('[role="dialog"]') !== null);
const answers = () => page.getByTestId('answers').innerText();

async function ask(opener = 'Ask') {
  await page.getByRole('button', { name: opener, exact: true }).click();
  await page.getByRole('dialog', { name: 'Remove Alpha?' }).waitFor();
}

describe('confirmation prompt', () => {
  test('opens with the confirm button focused; Tab and Shift+Tab stay inside', { timeout: 120_000 }, async () => {
    await ask();
    expect(await focused()).toBe('button:Remove');
    const seen: string[] = [];
    for (const key of ['Tab', 'Tab', 'Tab', 'Shift+Tab', 'Shift+Tab', 'Shift+Tab']) {
      await page.keyboard.press(key);
      expect(await inDialog(), `focus after ${key}`).toBe(true);
      seen.push(await focused());
    }
    expect(seen).toEqual(['button:Cancel', 'button:Remove', 'button:Cancel', 'button:Remove', 'button:Cancel', 'button:Remove']);
    expect(await answers()).toBe('');
  });

  test('an element behind cannot take the focus, and Enter there answers nothing', async () => {
    await ask();
    const background = page.getByTestId('background');
    await background.evaluate((el: HTMLElement) => el.focus());
    expect(await inDialog()).toBe(true);
    // Even a key event aimed straight at the background element confirms nothing.
    await background.dispatchEvent('keydown', { key: 'Enter', bubbles: true });
    expect(await answers()).toBe('');
    // A press on the page behind lands on the backdrop, which declines.
    await pressOutside(page, 20, 20);
    await page.getByRole('dialog').waitFor({ state: 'detached' });
    expect(await answers()).toBe('false');
  });

  test.each([
    ['Enter on the confirm button', [] as string[], 'Enter', 'true'],
    ['Enter on Cancel', ['Tab'], 'Enter', 'false'],
    ['Space on Cancel', ['Shift+Tab'], ' ', 'false'],
    ['Escape', [], 'Escape', 'false'],
  ])('%s answers as expected and the focus returns to the opener', async (_name, moves, key, expected) => {
    await ask();
    for (const m of moves) await page.keyboard.press(m);
    await page.keyboard.press(key === ' ' ? 'Space' : key);
    await page.getByRole('dialog').waitFor({ state: 'detached' });
    expect(await answers()).toBe(expected);
    // The focus comes back on the tick after the dialog has gone.
    await expect.poll(focused).toBe('button:Ask');
  });
});

describe('dialog', () => {
  test('focus moves in and returns to the opener; Escape closes only the topmost of two', { timeout: 120_000 }, async () => {
    await page.getByRole('button', { name: 'Open dialog' }).click();
    const details = page.getByRole('dialog', { name: 'Details' });
    await details.waitFor();
    expect(await focused()).toBe('input:Name');
    for (let i = 0; i < 4; i += 1) {
      await page.keyboard.press('Tab');
      expect(await inDialog()).toBe(true);
    }
    await page.getByRole('button', { name: 'Ask inside' }).click();
    await page.getByRole('dialog', { name: 'Remove Alpha?' }).waitFor();
    await page.keyboard.press('Escape');
    await page.getByRole('dialog', { name: 'Remove Alpha?' }).waitFor({ state: 'detached' });
    expect(await answers()).toBe('false');
    expect(await details.isVisible()).toBe(true);
    await expect.poll(focused).toBe('button:Ask inside');
    await page.keyboard.press('Escape');
    await details.waitFor({ state: 'detached' });
    await expect.poll(focused).toBe('button:Open dialog');
  });

  test('the prompt stacks above the dialog', { timeout: 120_000 }, async () => {
    await page.getByRole('button', { name: 'Open dialog' }).click();
    await page.getByRole('button', { name: 'Ask inside' }).click();
    const remove = page.getByRole('button', { name: 'Remove' });
    await remove.waitFor();
    // The topmost element at the prompt's button is the button itself, not the dialog below.
    const box = (await remove.boundingBox())!;
    const hit = await page.evaluate(([x, y]) => document.elementFromPoint(x, y)?.textContent, [box.x + box.width / 2, box.y + box.height / 2]);
    expect(hit).toBe('Remove');
    await remove.click();
    expect(await answers()).toBe('true');
  });
});

describe('drop-down menu', () => {
  test('opens from the keyboard; arrows, Home and End move; Escape closes and returns the focus', { timeout: 120_000 }, async () => {
    const trigger = page.getByRole('button', { name: 'Menu' });
    await trigger.focus();
    await page.keyboard.press('Enter');
    await page.getByRole('menu').waitFor();
    const steps: [string, string][] = [['ArrowDown', 'Two'], ['End', 'Three'], ['ArrowDown', 'One'], ['ArrowUp', 'Three'], ['Home', 'One']];
    await expect.poll(focused).toBe('div:One');
    for (const [key, expected] of steps) {
      await page.keyboard.press(key);
      // The menu moves the focus on the next tick.
      await expect.poll(focused, { message: `after ${key}` }).toBe(`div:${expected}`);
    }
    await page.keyboard.press('Escape');
    await page.getByRole('menu').waitFor({ state: 'detached' });
    expect(await focused()).toBe('button:Menu');
    // ArrowDown opens too; Enter picks the item and closes.
    await page.keyboard.press('ArrowDown');
    await page.getByRole('menu').waitFor();
    await expect.poll(focused).toBe('div:One');
    await page.keyboard.press('ArrowDown');
    await expect.poll(focused).toBe('div:Two');
    await page.keyboard.press('Enter');
    await page.getByRole('menu').waitFor({ state: 'detached' });
    expect(await page.getByTestId('picked').innerText()).toBe('Two');
    expect(await focused()).toBe('button:Menu');
  });

  test('the trigger toggles it and a press outside closes it', async () => {
    const trigger = page.getByRole('button', { name: 'Menu' });
    await trigger.click();
    await page.getByRole('menu').waitFor();
    await trigger.click();
    await page.getByRole('menu').waitFor({ state: 'detached' });
    await trigger.click();
    await page.getByRole('menu').waitFor();
    await pressOutside(page, 600, 650);
    await page.getByRole('menu').waitFor({ state: 'detached' });
    expect(await page.getByTestId('picked').innerText()).toBe('');
  });
});
