import { afterAll, afterEach, describe, expect, test } from 'vitest';
import { closeBrowser, endpoints, openApp, type AppSession } from './support/harness';

let app: AppSession | null = null;
afterEach(async () => {
  await app?.close();
  app = null;
});
afterAll(closeBrowser);

// What the window says about its stored settings, in the built page.
describe('the stored-settings notice', () => {
  test('the shell\'s word that the settings were restored shows once: the address forgets it', async () => {
    app = await openApp();
    const { page } = app;
    await page.goto(`${endpoints.app}/?storage=restored&savedAt=1700000000`);
    const notice = page.getByTestId('storage-notice');
    await expect.poll(() => notice.getAttribute('data-kind')).toBe('restored');
    expect(await notice.textContent()).toContain('restored from their last good state');
    expect(await page.evaluate(() => location.search)).toBe('');
    await page.reload();
    await page.getByRole('heading', { name: 'Welcome to the launcher' }).waitFor();
    expect(await page.getByTestId('storage-notice').count()).toBe(0);
  });

  test('a storage that refuses every write is said on the sign-in screen instead of starting silently', async () => {
    app = await openApp();
    const { page, context } = app;
    await context.addInitScript(() => {
      Storage.prototype.setItem = function refuse() {
        throw new DOMException('The quota has been exceeded.', 'QuotaExceededError');
      };
    });
    await page.reload();
    const notice = page.getByRole('alert').filter({ hasText: 'Settings cannot be saved' });
    await notice.waitFor();
    await page.getByRole('heading', { name: 'Welcome to the launcher' }).waitFor();
    await notice.getByRole('button', { name: 'Dismiss' }).click();
    expect(await page.getByTestId('storage-notice').count()).toBe(0);
  });
});
