import { afterAll, afterEach, beforeEach, describe, expect, test } from 'vitest';
import { closeBrowser, endpoints, fixtures, openApp, type AppSession, type OpenOptions } from './support/harness';
import { apiStorage, overview, previewStorage, routeOverview, server } from './support/accountFixtures';

const TOKEN = 'tok-profile-51f0';
const profile = { id: '069a79f444e94726a5befca90e38aaf5', name: 'Steve_01', linkedAt: 1_750_000_000, accessToken: 'mc-secret-token' };
const code = {
  deviceCode: 'dev-7f3a', userCode: 'ABCD-EFGH', verificationUri: 'https://www.microsoft.com/link',
  expiresIn: 900, interval: 5, message: 'To sign in, use a web browser',
};
const T0 = new Date('2026-03-02T10:00:00Z').getTime();

let app: AppSession | null = null;
async function open(opts: OpenOptions) {
  app = await openApp(opts);
  return app;
}
beforeEach(() => fixtures.panel.reset());
afterEach(async () => {
  const s = app;
  app = null;
  if (!s) return;
  await s.close();
  expect(s.foreign).toEqual([]);
  expect(s.console.filter((l) => l.startsWith('pageerror') || l.includes('mc-secret-token'))).toEqual([]);
});
afterAll(closeBrowser);

async function commands(s: AppSession, name: string) {
  return (await s.calls()).filter((c) => c.command === name);
}

/** Restarts the page under a paused fake clock, on the Profile tab. */
async function underFakeClock(s: AppSession) {
  await s.page.clock.install({ time: T0 });
  await s.page.reload();
  await s.page.getByTestId('profile-view').waitFor();
  await s.page.clock.pauseAt(T0 + 120_000);
}

describe('linking a Minecraft account', { timeout: 60_000 }, () => {
  test('the code shows with 15:00 left, the first poll goes out one full wait later, and the link lands', async () => {
    const s = await open({
      bridge: { replies: { mc_auth_cached: { ok: null }, mc_auth_begin: { ok: code }, mc_auth_poll: { ok: { status: 'ok', profile } } } },
      storage: previewStorage('profile'),
    });
    await underFakeClock(s);
    const { page } = s;
    await page.getByRole('button', { name: 'Link account' }).click();
    const dialog = page.getByRole('dialog', { name: 'Link your Microsoft account' });
    await dialog.getByRole('button', { name: 'Open Microsoft sign-in' }).click();
    expect((await commands(s, 'opener:open_url')).map((c) => c.args)).toEqual([{ url: 'https://www.microsoft.com/link' }]);
    await dialog.getByTestId('user-code').filter({ hasText: 'ABCD-EFGH' }).waitFor();
    expect(await dialog.getByTestId('code-expiry').innerText()).toBe('Expires in 15:00');

    await page.clock.runFor(4_999);
    expect(await commands(s, 'mc_auth_poll')).toEqual([]);
    // The countdown ticks each second: the tick at 4 s shows 14:56.
    expect(await dialog.getByTestId('code-expiry').innerText()).toBe('Expires in 14:56');
    await page.clock.runFor(1);
    await dialog.getByTestId('link-linked').waitFor();
    expect(await dialog.getByTestId('link-linked').innerText()).toBe('Linked as Steve_01');
    expect((await commands(s, 'mc_auth_poll')).map((c) => c.args)).toEqual([{ deviceCode: 'dev-7f3a' }]);

    await dialog.getByRole('button', { name: 'Done' }).click();
    // Under the fake clock the exit animation does not run to its end; the closed state is what counts.
    await page.locator('[data-testid=mc-auth-dialog][data-state=open]').waitFor({ state: 'detached' });
    const card = page.getByTestId('minecraft-card');
    expect(await card.innerText()).toContain('Linked');
    expect(await card.getByTestId('mc-name').innerText()).toBe('Steve_01');
    expect(await card.getByTestId('mc-id').innerText()).toBe(profile.id);
    expect(await card.innerText()).toContain('Linked 6/15/2025');
    expect(await page.getByTestId('user-chip').innerText()).toContain('Steve_01');
  });

  test.each([
    ['mailto:help@example.com?attach=/home/user/.ssh/id_rsa', 'a mail address with an attachment'],
    ['file:///etc/passwd', 'a local file'],
    ['javascript:alert(document.domain)', 'script'],
    ['http://www.microsoft.com/link', 'plain http'],
  ])('a sign-in page address %j (%s) is never opened', async (verificationUri) => {
    const s = await open({
      bridge: { replies: { mc_auth_cached: { ok: null }, mc_auth_begin: { ok: { ...code, verificationUri } }, mc_auth_poll: { ok: { status: 'pending' } } } },
      storage: previewStorage('profile'),
    });
    const { page } = s;
    const pagesBefore = page.context().pages().length;
    await page.getByRole('button', { name: 'Link account' }).click();
    const dialog = page.getByRole('dialog', { name: 'Link your Microsoft account' });
    await dialog.getByTestId('user-code').filter({ hasText: 'ABCD-EFGH' }).waitFor();
    await dialog.getByRole('button', { name: 'Open Microsoft sign-in' }).click();
    expect(await commands(s, 'opener:open_url')).toEqual([]);
    expect(page.context().pages().length).toBe(pagesBefore);
  });

  test('closing while the code is requested stops the sign-in: the late code starts no polling', async () => {
    const s = await open({
      bridge: { replies: { mc_auth_cached: { ok: null }, mc_auth_begin: { pending: true }, mc_auth_poll: { ok: { status: 'ok', profile } } } },
      storage: previewStorage('profile'),
    });
    await underFakeClock(s);
    const { page } = s;
    await page.getByRole('button', { name: 'Link account' }).click();
    const dialog = page.getByRole('dialog', { name: 'Link your Microsoft account' });
    await dialog.getByText('Requesting sign-in code…').waitFor();
    await dialog.getByRole('button', { name: 'Close' }).click();
    expect(await page.getByTestId('minecraft-card').innerText()).toContain('Not linked');
    await s.settle(0, { ok: code });
    await page.clock.runFor(30_000);
    expect(await commands(s, 'mc_auth_poll')).toEqual([]);
    await page.locator('[data-testid=mc-auth-dialog][data-state=open]').waitFor({ state: 'detached' });
    expect(await page.getByTestId('minecraft-card').innerText()).toContain('Not linked');
  });

  test('a window restored mid sign-in says the sign-in stopped and starts a new one on request; its code was never stored', async () => {
    const s = await open({
      bridge: { replies: { mc_auth_cached: { ok: null }, mc_auth_begin: { ok: code }, mc_auth_poll: { ok: { status: 'pending' } } } },
      storage: previewStorage('profile'),
    });
    const { page } = s;
    const dialog = page.getByRole('dialog', { name: 'Link your Microsoft account' });
    await page.getByRole('button', { name: 'Link account' }).click();
    await dialog.getByTestId('user-code').filter({ hasText: 'ABCD-EFGH' }).waitFor();
    const stored = await page.evaluate(() => Object.keys(localStorage).map((k) => `${k}=${localStorage.getItem(k)}`).join('\n'));
    for (const secret of [code.deviceCode, code.userCode]) expect(stored).not.toContain(secret);

    // The shell loads the page again, as it does when the web process has died.
    await page.goto(`${endpoints.app}/?restored=crashed`);
    await page.getByTestId('restored-banner').waitFor();
    await dialog.getByTestId('link-interrupted').waitFor();
    expect(await dialog.getByTestId('link-interrupted').innerText())
      .toBe('The window was restored while you were signing in with Microsoft, and that sign-in has stopped. Start it again to get a new code.');
    expect(await commands(s, 'mc_auth_begin')).toEqual([]);
    await dialog.getByRole('button', { name: 'Start again' }).click();
    await dialog.getByTestId('user-code').filter({ hasText: 'ABCD-EFGH' }).waitFor();
    expect(await commands(s, 'mc_auth_begin')).toHaveLength(1);

    // A sign-in the user ended leaves nothing to say after the next restore.
    await dialog.getByRole('button', { name: 'Cancel' }).click();
    await page.locator('[data-testid=mc-auth-dialog][data-state=open]').waitFor({ state: 'detached' });
    await page.goto(`${endpoints.app}/?restored=crashed`);
    await page.getByTestId('restored-banner').waitFor();
    // The account store has started (it asks for the cached account then), and the page has
    // drawn what it decided since.
    await expect.poll(async () => (await commands(s, 'mc_auth_cached')).length).toBe(1);
    await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
    expect(await page.getByTestId('mc-auth-dialog').count()).toBe(0);
  });

  test('a back-end refusal of the code shows the back end\'s own text; Try again asks again', async () => {
    const missingId = 'Microsoft sign-in is not set up in this build: the public client identifier TARNWICK_MS_CLIENT_ID is empty';
    const s = await open({
      bridge: { replies: { mc_auth_cached: { ok: null }, mc_auth_begin: [{ err: missingId }, { pending: true }] } },
      storage: previewStorage('profile'),
    });
    await s.page.getByRole('button', { name: 'Link account' }).click();
    const dialog = s.page.getByRole('dialog', { name: 'Link your Microsoft account' });
    expect(await dialog.getByTestId('link-error').innerText()).toBe(missingId);
    await dialog.getByRole('button', { name: 'Try again' }).click();
    await dialog.getByText('Requesting sign-in code…').waitFor();
    expect(await commands(s, 'mc_auth_begin')).toHaveLength(2);
  });

  test('an account linked earlier shows without a dialog; Unlink removes it at once', async () => {
    const s = await open({
      bridge: { replies: { mc_auth_cached: { ok: profile }, mc_auth_clear: { ok: null } } },
      storage: previewStorage('profile'),
    });
    const card = s.page.getByTestId('minecraft-card');
    await card.getByTestId('mc-name').waitFor();
    expect(await s.page.getByRole('dialog').count()).toBe(0);
    // The head image comes from the avatar service with the name percent-encoded.
    expect(await card.locator('img').getAttribute('src')).toMatch(/\/avatar\/Steve_01\/64$/);
    await card.getByRole('button', { name: 'Unlink' }).click();
    await card.getByText('Not linked').waitFor();
    expect(await commands(s, 'mc_auth_clear')).toHaveLength(1);
  });
});

test('in the web preview "Link account" explains that sign-in needs the desktop app; Close hides it', async () => {
  const { page } = await open({ bridge: false, storage: previewStorage('profile') });
  await page.getByRole('button', { name: 'Link account' }).click();
  const dialog = page.getByRole('dialog', { name: 'Link your Microsoft account' });
  expect(await dialog.getByTestId('link-error').innerText()).toBe('Minecraft sign-in only works in the desktop app.');
  await dialog.getByRole('button', { name: 'Close' }).click();
  await dialog.waitFor({ state: 'detached' });
});

test('the account cards: a date-only renewal keeps its day in New York, the price and the fleet', async () => {
  await routeOverview(fixtures.panel, overview(TOKEN, [
    server('a', { status: 'online' }), server('b', { status: 'offline' }), server('c', { status: 'online' }),
  ], { status: 'past_due', monthlyPriceEur: 12, renewsAt: '2026-06-12', source: 'Stripe' }));
  const s = await open({ bridge: { replies: { mc_auth_cached: { ok: null } } }, storage: apiStorage(TOKEN, 'settings') });
  const cdp = await s.context.newCDPSession(s.page);
  await cdp.send('Emulation.setTimezoneOverride', { timezoneId: 'America/New_York' });
  await cdp.send('Emulation.setLocaleOverride', { locale: 'en-US' });
  // Shown after the override, so the date is formatted under it.
  await s.page.getByTestId('sidebar').getByText('Profile', { exact: true }).click();
  await s.page.getByTestId('profile-view').waitFor();
  expect(await s.page.evaluate(() => Intl.DateTimeFormat().resolvedOptions().timeZone)).toBe('America/New_York');
  expect(await s.page.getByTestId('renewal').innerText()).toBe('Jun 12, 2026');
  const subscription = await s.page.getByTestId('subscription-card').innerText();
  expect(subscription).toContain('Past due');
  expect(await s.page.getByTestId('subscription-price').innerText()).toBe('€12.00 / month');
  const fleet = await s.page.getByTestId('fleet-card').innerText();
  expect(fleet).toContain('3 total worlds');
  expect(fleet).toContain('2 online right now');
  expect(await s.page.getByTestId('signed-in-card').innerText()).toContain('Live');
});
