import { afterAll, afterEach, describe, expect, test } from 'vitest';
import { closeBrowser, openApp, type AppSession, type OpenOptions } from './support/harness';
import { PREFS_KEY, javaMissing, javaReply, previewStorage, systemInfoReply } from './support/accountFixtures';

let app: AppSession | null = null;
async function open(opts: OpenOptions) {
  app = await openApp(opts);
  await app.page.getByTestId('settings-view').waitFor();
  return app;
}
afterEach(async () => {
  const s = app;
  app = null;
  if (!s) return;
  await s.close();
  expect(s.foreign).toEqual([]);
  expect(s.console.filter((l) => l.startsWith('pageerror'))).toEqual([]);
});
afterAll(closeBrowser);

const INSTANCES = '/home/al/.local/share/Tarnwick Launcher/My Pack #1';
const hostReplies = (java: unknown) => ({
  system_info: { ok: systemInfoReply },
  detect_java: { ok: java },
  instance_dir: { ok: { path: INSTANCES, exists: false } },
  ensure_instance_dir: { ok: { path: INSTANCES, exists: true } },
});

async function detectArgs(s: AppSession) {
  return (await s.calls()).filter((c) => c.command === 'detect_java').map((c) => c.args.customPath);
}

describe('settings in the desktop app', () => {
  test('each Java answer shows its status and tone; "Re-detect" probes again', async () => {
    const answers = [javaReply(17), javaReply(8), javaReply(null), javaMissing];
    const { page } = await open({
      bridge: { replies: { ...hostReplies(null), detect_java: answers.map((ok) => ({ ok })) } },
      storage: previewStorage('settings'),
    });
    const shown: [string | null, string][] = [];
    for (const text of ['Java 17 — OK', 'Java 8 (recommend 17+) — OK', 'Java ? — OK', 'Java not found on PATH or common locations']) {
      await page.getByTestId('java-status-text').filter({ hasText: text }).waitFor();
      shown.push([await page.getByTestId('java-status').getAttribute('data-tone'), text]);
      if (text.startsWith('Java not found')) break;
      await page.getByRole('button', { name: 'Re-detect' }).click();
    }
    expect(shown.map(([tone]) => tone)).toEqual(['ok', 'warn', 'warn', 'danger']);
    expect(await page.getByTestId('diag-Java-value').innerText()).toBe('Not detected');
  });

  test('the probe fills the cards; Save & probe saves the trimmed path and probes it; Reset returns to auto-detection', async () => {
    const s = await open({ bridge: { replies: hostReplies(javaReply(17)) }, storage: previewStorage('settings', { ramMb: 4352 }) });
    const { page } = s;
    await page.getByTestId('java-status-text').filter({ hasText: 'Java 17 — OK' }).waitFor();
    expect(await detectArgs(s)).toEqual([null]);
    expect(await page.getByTestId('diag-OS-value').innerText()).toBe('linux (x86_64)');
    expect(await page.getByTestId('diag-Hostname-value').innerText()).toBe('forge-box');
    expect(await page.getByTestId('diag-System memory-value').innerText()).toBe('15.5 GB total · 6.0 GB free');
    expect(await page.getByTestId('memory-note').innerText()).toBe('System: 15.5 GB total\nRecommended max: 7.75 GB');
    expect(await page.getByTestId('memory-value').innerText()).toBe('4.3 GB (4352 MB)');
    expect(await page.getByTestId('java-version-value').innerText()).toContain('openjdk version "17.0.9"');
    expect(await page.getByText('Folder will be created on first install').count()).toBe(1);

    await page.getByPlaceholder('/Library/Java/JavaVirtualMachines/temurin-21.jdk/Contents/Home/bin/java').fill('  /opt/jdk-21/bin/java  ');
    await page.getByRole('button', { name: 'Save & probe' }).click();
    await page.waitForFunction(() => (window as unknown as { __TARNWICK_FAKE__: { calls: { command: string }[] } }).__TARNWICK_FAKE__.calls
      .filter((c) => c.command === 'detect_java').length >= 2);
    await page.getByTestId('java-status-text').filter({ hasText: 'Java 17 — OK' }).waitFor();
    // One press, one probe: the changed saved path is probed once, not also by the button.
    expect(await detectArgs(s)).toEqual([null, '/opt/jdk-21/bin/java']);
    expect(await page.evaluate((k) => JSON.parse(localStorage.getItem(k)!).javaPath, PREFS_KEY)).toBe('/opt/jdk-21/bin/java');

    await page.getByRole('button', { name: 'Re-detect' }).click();
    await page.waitForFunction(() => (window as unknown as { __TARNWICK_FAKE__: { calls: { command: string }[] } }).__TARNWICK_FAKE__.calls
      .filter((c) => c.command === 'detect_java').length >= 3);
    expect((await detectArgs(s))[2]).toBe('/opt/jdk-21/bin/java');

    await page.getByRole('button', { name: '8 GB' }).click();
    expect(await page.getByTestId('memory-value').innerText()).toBe('8 GB (8192 MB)');
    expect(await page.getByRole('button', { name: '8 GB' }).getAttribute('aria-pressed')).toBe('true');

    await page.getByRole('button', { name: 'Reset preferences' }).click();
    await page.waitForFunction(() => (window as unknown as { __TARNWICK_FAKE__: { calls: { command: string }[] } }).__TARNWICK_FAKE__.calls
      .filter((c) => c.command === 'detect_java').length >= 4);
    expect((await detectArgs(s))[3]).toBeNull();
    expect(await page.getByTestId('memory-value').innerText()).toBe('4 GB (4096 MB)');
    // The field keeps what was typed; only the saved path is gone.
    expect(await page.getByPlaceholder('/Library/Java/JavaVirtualMachines/temurin-21.jdk/Contents/Home/bin/java').inputValue()).toBe('  /opt/jdk-21/bin/java  ');
  });

  test('"Open in Finder" creates the folder and has the back end open it; a refusal is shown with its text', async () => {
    const refusal = `The launcher opens only its own folders, and this is not one of them: ${INSTANCES}`;
    const s = await open({
      bridge: { replies: { ...hostReplies(javaReply(17)), 'opener:open_folder': [{ ok: null }, { err: refusal }] } },
      storage: previewStorage('settings'),
    });
    await s.page.getByRole('button', { name: 'Open in Finder' }).click();
    await s.page.getByText('Folder ready').waitFor();
    await expect.poll(async () => (await s.calls()).filter((c) => c.command === 'opener:open_folder').length).toBe(1);
    const calls = await s.calls();
    expect(calls.filter((c) => c.command === 'ensure_instance_dir')).toHaveLength(1);
    expect(calls.find((c) => c.command === 'opener:open_folder')?.args).toEqual({ path: INSTANCES });
    expect(calls.filter((c) => c.command === 'opener:open_url')).toEqual([]);
    await s.page.getByRole('button', { name: 'Open in Finder' }).click();
    await s.page.getByRole('status').filter({ hasText: refusal }).waitFor();
  });

  test('"Clear saved session" forgets the record and returns to the sign-in screen', async () => {
    const { page } = await open({ bridge: { replies: hostReplies(javaReply(17)) }, storage: previewStorage('settings') });
    await page.getByRole('button', { name: 'Clear saved session' }).click();
    await page.getByRole('heading', { name: 'Welcome to the launcher' }).waitFor();
    expect(await page.evaluate(() => localStorage.getItem('modpack.launcher.session'))).toBeNull();
  });
});

test('in the web preview the probe stays away and says so', async () => {
  const { page } = await open({ bridge: false, storage: previewStorage('settings') });
  expect(await page.getByTestId('java-status-text').innerText()).toBe('Web preview — Java probe only works in the desktop app');
  expect(await page.getByRole('button', { name: 'Re-detect' }).isDisabled()).toBe(true);
  expect(await page.getByText('Instance folder management is only available in the desktop app.').count()).toBe(1);
  expect(await page.getByTestId('diag-OS-value').innerText()).toBe('Web preview');
  expect(await page.getByRole('button', { name: /Download Temurin/ }).count()).toBe(1);
  expect(await page.getByTestId('memory-note').innerText()).toBe('System memory: ?');
});
