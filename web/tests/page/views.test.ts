import { describe, expect, test } from 'vitest';
import { endpoints } from './support/harness';
import { previewStorage } from './support/accountFixtures';
import { sessionPerTest } from './support/perTest';

const open = sessionPerTest();

describe('views loaded on first use', () => {
  test('a view whose code failed to arrive says so; "Try again" fetches the code again and shows the view', async () => {
    const { page } = await open({ storage: previewStorage('discover') });
    await page.getByTestId('discover-view').waitFor();

    // The news view's code: its first request fails as a dropped connection would, the next one passes.
    const asked: string[] = [];
    await page.route((url) => url.origin === new URL(endpoints.app).origin && /^\/assets\/PlaceholderView-[^/]+\.js$/.test(url.pathname), (route) => {
      asked.push(route.request().url());
      return asked.length === 1 ? route.abort('connectionreset') : route.continue();
    });

    await page.getByTestId('tab-list').getByRole('button', { name: 'News' }).click();
    const alert = page.getByTestId('view-error');
    await alert.waitFor();
    expect(await alert.textContent()).toContain('The News view could not be shown.');
    expect(await page.getByRole('heading', { name: 'News' }).count()).toBe(0);
    expect(asked).toHaveLength(1);

    await alert.getByRole('button', { name: 'Try again' }).click();
    await page.getByRole('heading', { name: 'News' }).waitFor();
    expect(await page.getByTestId('view-error').count()).toBe(0);
    expect(asked).toHaveLength(2);
    expect(asked[1]).toBe(asked[0]);

    // Loaded now: leaving the view and coming back asks for nothing more.
    await page.getByTestId('tab-list').getByRole('button', { name: 'Discover' }).click();
    await page.getByTestId('discover-view').waitFor();
    await page.getByTestId('tab-list').getByRole('button', { name: 'News' }).click();
    await page.getByRole('heading', { name: 'News' }).waitFor();
    expect(asked).toHaveLength(2);
  });
});
