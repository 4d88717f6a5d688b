import { afterAll, afterEach, beforeEach, describe, expect, test } from 'vitest';
import type { Page } from 'playwright-core';
import { closeBrowser, fixtures, openApp, type AppSession, type OpenOptions } from './support/harness';

const SESSION_KEY = 'modpack.launcher.session';
const LIBRARY_KEY = 'modpack.launcher.library';
const PREFS_KEY = 'modpack.launcher.prefs';

const preview = JSON.stringify({ source: 'preview', session: { token: 'sample-bearer', email: 'p@example.invalid', username: 'preview-user' } });

const installed = (id: string, over: Record<string, unknown> = {}) => ({
  id, slug: `${id}-slug`, name: `Pack ${id}`, author: 'Someone', description: 'A pack', version: '1.0', iconUrl: null,
  installedAt: new Date(Date.now() - 3 * 86_400_000).toISOString(), lastPlayedAt: null, sizeBytes: 0, instancePath: `/inst/${id}`,
  loader: 'fabric 0.16.0', minecraftVersion: '1.21.1', ...over,
});

const job = (id: string, state: string, over: Record<string, unknown> = {}) => ({
  id, packId: id.split('.')[0], slug: `${id.split('.')[0]}-slug`, name: `Job ${id}`, author: 'A', description: '', version: '1',
  iconUrl: null, progress: state === 'done' ? 1 : 0.4, state, startedAt: new Date().toISOString(),
  finishedAt: state === 'done' ? new Date().toISOString() : null, totalBytes: 200 * 1024 ** 2, ...over,
});

function storage(library: unknown, tab = 'modpacks') {
  return {
    [SESSION_KEY]: preview,
    [PREFS_KEY]: JSON.stringify({ lastTab: tab }),
    [LIBRARY_KEY]: JSON.stringify(library),
  };
}

// A hang guard only: each test takes a few seconds, but a loaded CI machine can stretch that.
const SLOW_MACHINE_MS = 90_000;

let app: AppSession | null = null;
async function open(opts: OpenOptions) {
  app = await openApp(opts);
  await app.page.getByTestId('sidebar').waitFor();
  return app;
}
afterEach(async () => {
  const s = app;
  app = null;
  if (!s) return;
  const errors = s.console.filter((l) => l.startsWith('pageerror') || l.startsWith('error'));
  await s.close();
  expect(s.foreign).toEqual([]);
  expect(errors, 'no script errors on the page').toEqual([]);
});
afterAll(closeBrowser);
beforeEach(async () => {
  await fixtures.modrinth.reset();
});

const stored = (page: Page) => page.evaluate((k) => JSON.parse(localStorage.getItem(k) ?? 'null'), LIBRARY_KEY);

describe('My Modpacks', { timeout: SLOW_MACHINE_MS }, () => {
  test('lists the library, filters by the search box while the header counts all, removes after asking', async () => {
    const { page } = await open({
      bridge: false,
      storage: storage({ installed: [installed('a', { name: 'Create Above', author: 'Zed' }), installed('b', { name: 'Vanilla Plus' }), { id: 'broken' }], downloads: [] }),
    });
    await page.getByRole('heading', { name: 'My Modpacks' }).waitFor();
    expect(await page.getByTestId('pack-card').count()).toBe(2);
    expect(await page.getByTestId('library-summary').innerText()).toBe('2 installed · — total');
    expect(await page.getByTestId('badge-modpacks').innerText()).toBe('2');
    await page.getByRole('searchbox', { name: 'Search' }).fill('zed');
    await page.getByTestId('pack-card').filter({ hasText: 'Vanilla Plus' }).waitFor({ state: 'detached' });
    expect(await page.getByTestId('library-summary').innerText()).toBe('2 installed · — total');
    expect(await page.getByTestId('host-banner').innerText()).toContain('Create Above');
    await page.getByRole('searchbox', { name: 'Search' }).fill('');
    await page.getByTestId('pack-card').filter({ hasText: 'Vanilla Plus' }).getByRole('button', { name: 'Remove' }).click();
    const dialog = page.getByRole('alertdialog').or(page.getByRole('dialog'));
    await dialog.getByText('Remove Vanilla Plus?').waitFor();
    await dialog.getByRole('button', { name: 'Remove' }).click();
    await page.getByRole('status').filter({ hasText: 'Removed' }).waitFor();
    expect((await stored(page)).installed.map((p: { id: string }) => p.id)).toEqual(['a']);
  });

  test('Play in a plain browser says "Web preview" and records the play; the card then shows "Played"', async () => {
    const { page } = await open({ bridge: false, storage: storage({ installed: [installed('a')], downloads: [] }) });
    await page.getByRole('button', { name: 'Play', exact: true }).click();
    await page.getByRole('status').filter({ hasText: 'Launch only works in the desktop app.' }).waitFor();
    await page.getByTestId('pack-card').getByText('Played Just now').waitFor();
    expect(await page.getByTestId('game-console').count()).toBe(0);
    expect((await stored(page)).installed[0].lastPlayedAt).not.toBeNull();
  });
});

describe('an unreadable library', { timeout: SLOW_MACHINE_MS }, () => {
  test('is kept aside with the time, the user is told, and nothing is written over it', async () => {
    const broken = '{"installed": [{"id": "a", "name": "My only pack"';
    const { page } = await open({ bridge: false, storage: { ...storage({}), [LIBRARY_KEY]: broken } });
    await page.getByRole('status').filter({ hasText: 'The library could not be read' }).waitFor();
    const kept = await page.evaluate((prefix) => Object.keys(localStorage).filter((k) => k.startsWith(prefix)), `${LIBRARY_KEY}.unreadable.`);
    expect(kept).toHaveLength(1);
    expect(kept[0]).toMatch(/\.unreadable\.\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z$/);
    expect(await page.evaluate((k) => localStorage.getItem(k), kept[0])).toBe(broken);
    expect(await page.getByRole('status').filter({ hasText: kept[0] }).count()).toBe(1);
    // The page goes on with an empty library, and what it stores does not touch the kept value.
    await page.reload();
    await page.getByTestId('sidebar').waitFor();
    expect(await page.evaluate((k) => localStorage.getItem(k), kept[0])).toBe(broken);
    expect(await page.getByRole('status').filter({ hasText: 'The library could not be read' }).count()).toBe(0);
  });
});

describe('Downloads', { timeout: SLOW_MACHINE_MS }, () => {
  test('a reload turns running jobs the back end does not know into "Interrupted"; finished ones stay; removing a finished row asks nothing', async () => {
    const { page } = await open({
      bridge: { replies: { await_install: { ok: null } } },
      storage: storage({ installed: [], downloads: [job('p.2', 'downloading', { phaseLabel: 'Downloading mods 3/9' }), job('q.1', 'done'), job('r.1', 'queued')] }, 'downloads'),
    });
    await page.getByRole('heading', { name: 'Downloads' }).waitFor();
    expect(await page.getByTestId('downloads-summary').innerText()).toBe('0 active · 3 finished');
    const rows = page.getByTestId('download-row');
    expect(await rows.evaluateAll((els) => els.map((e) => (e as HTMLElement).dataset.state))).toEqual(['error', 'done', 'error']);
    expect(await rows.nth(0).innerText()).toContain('Failed');
    // A row that ended shows why, not the step it had reached.
    expect(await rows.nth(0).getByTestId('download-detail').innerText()).toBe('Interrupted');
    expect(await rows.nth(1).innerText()).toContain('Installed');
    // The desktop app has no byte sizes for a real install, so none are made up.
    expect(await rows.nth(1).getByTestId('download-detail').innerText()).toBe('done Just now');
    await rows.nth(1).getByRole('button', { name: 'Remove' }).click();
    await page.getByTestId('download-row').nth(1).and(page.locator('[data-job="r.1"]')).waitFor();
    expect(await page.getByRole('dialog').count()).toBe(0);
    await page.getByRole('button', { name: 'Clear finished' }).click();
    await page.getByText('No downloads yet').waitFor();
    expect(await stored(page)).toEqual({ installed: [], downloads: [] });
  });
});

describe('game console', { timeout: SLOW_MACHINE_MS }, () => {
  const desktop = (kill: unknown = { err: 'session not running' }) => ({
    replies: { launch_instance: { pending: true as const }, kill_instance: kill as { err: string } },
  });

  async function playFirst(s: AppSession) {
    await s.page.getByRole('button', { name: 'Play', exact: true }).click();
    await s.page.getByTestId('game-console').waitFor();
    const call = (await s.calls()).find((c) => c.command === 'launch_instance')!;
    return (call.args.options as { sessionId: string });
  }

  test('Play opens the console at once; install strip while starting; "Running · PID"; exit code; Close keeps the game', async () => {
    const s = await open({ bridge: desktop(), storage: storage({ installed: [installed('a')], downloads: [] }) });
    const { page } = s;
    const options = await playFirst(s);
    expect(options).toMatchObject({ instancePath: '/inst/a', ramMb: 4096 });
    expect(options.sessionId).toMatch(/^a\.\d+$/);
    expect(Object.keys(options)).not.toContain('accessToken');
    const chip = page.getByTestId('console-status');
    expect(await chip.innerText()).toBe('Starting…');
    await page.getByText('Console is empty. Output appears here once the launch starts…').waitFor();
    await s.emit('launch:install', { sessionId: options.sessionId, phase: 'libraries', current: 3, total: 12, detail: 'lwjgl.jar' });
    await page.getByText('Downloading libraries (3/12)').waitFor();
    expect(await page.getByTestId('console-install-bar').evaluate((e) => (e as HTMLElement).style.width)).toBe('25%');
    await s.emit('launch:install', { sessionId: options.sessionId, phase: 'modloader', current: 0, total: 0, detail: 'fabric' });
    await page.getByTestId('console-install').getByText('modloader', { exact: true }).waitFor();
    expect(await page.getByTestId('console-install-bar').evaluate((e) => (e as HTMLElement).style.width)).toBe('10%');
    await s.emit('launch:lifecycle', { sessionId: 'someone-else.1', status: 'started', pid: 1 });
    await s.emit('launch:lifecycle', { sessionId: options.sessionId, status: 'started', pid: 4242 });
    await page.getByText('Running · PID 4242').waitFor();
    expect(await page.getByTestId('console-install').count()).toBe(0);
    await s.settle(0, { ok: { sessionId: options.sessionId, instancePath: '/inst/a', pid: 4242, command: 'java' } });
    await s.emit('launch:lifecycle', { sessionId: options.sessionId, status: 'exited', code: null });
    await page.getByText('Exited (code ?)').waitFor();
    expect(await chip.getAttribute('data-tone')).toBe('warn');
    expect(await page.getByTestId('game-console').getByRole('button', { name: 'Stop' }).count()).toBe(0);
    await page.getByTestId('game-console').getByRole('button', { name: 'Close' }).click();
    await page.getByTestId('game-console').waitFor({ state: 'detached' });
    expect((await s.calls()).filter((c) => c.command === 'kill_instance')).toEqual([]);
  });

  test('600 lines leave 500 rows; scrolling up holds the view; Copy gives the prefixed text; a refused Stop shows its text', async () => {
    const s = await open({ bridge: desktop(), storage: storage({ installed: [installed('a')], downloads: [] }) });
    const { page } = s;
    await s.context.grantPermissions(['clipboard-read', 'clipboard-write'], { origin: new URL(page.url()).origin });
    const { sessionId } = await playFirst(s);
    await s.emit('launch:lifecycle', { sessionId, status: 'started', pid: 77 });
    await page.evaluate((id) => {
      const fake = (window as unknown as { __TARNWICK_FAKE__: { __emit(e: string, p: unknown): void } }).__TARNWICK_FAKE__;
      fake.__emit('launch:line', { sessionId: id, kind: 'system', line: 'Launching fabric 0.16.0' });
      for (let i = 1; i < 600; i += 1) fake.__emit('launch:line', { sessionId: id, kind: i % 7 === 0 ? 'stderr' : 'stdout', line: `line ${i}` });
    }, sessionId);
    const out = page.getByTestId('console-output');
    await page.getByTestId('console-line').last().getByText('line 599', { exact: true }).waitFor();
    expect(await page.getByTestId('console-line').count()).toBe(500);
    expect(await page.getByTestId('console-line').first().textContent()).toContain('line 100');
    const gap = () => out.evaluate((e) => e.scrollHeight - e.scrollTop - e.clientHeight);
    await expect.poll(gap).toBeLessThan(24);

    await out.evaluate((e) => { e.scrollTop = 0; e.dispatchEvent(new Event('scroll')); });
    const autoScroll = page.getByTestId('game-console').getByRole('button', { name: 'Auto-scroll' });
    await expect.poll(() => autoScroll.getAttribute('aria-pressed')).toBe('false');
    await s.emit('launch:line', { sessionId, kind: 'stdout', line: 'after scroll' });
    await page.getByText('after scroll', { exact: true }).waitFor();
    expect(await out.evaluate((e) => e.scrollTop)).toBe(0);
    await autoScroll.click();
    await expect.poll(gap).toBeLessThan(24);

    await page.getByTestId('game-console').getByRole('button', { name: 'Clear' }).click();
    await page.getByText('Console is empty. Output appears here once the launch starts…').waitFor();
    await s.emit('launch:line', { sessionId, kind: 'system', line: 'Game exited' });
    await s.emit('launch:line', { sessionId, kind: 'stdout', line: '  indented output' });
    await s.emit('launch:line', { sessionId, kind: 'stderr', line: 'warn' });
    await page.getByText('warn', { exact: true }).waitFor();
    await page.getByTestId('game-console').getByRole('button', { name: 'Copy' }).click();
    await expect.poll(() => page.evaluate(() => navigator.clipboard.readText())).toBe('[•] Game exited\n     indented output\n[!] warn');

    await page.getByTestId('game-console').getByRole('button', { name: 'Stop' }).click();
    await page.getByTestId('console-status').getByText('session not running').waitFor();
    expect(await page.getByTestId('console-status').getAttribute('data-tone')).toBe('danger');
    expect((await s.calls()).filter((c) => c.command === 'kill_instance').map((c) => c.args)).toEqual([{ sessionId }]);
  });

  test('after floods and the game\'s end the page keeps only the last game\'s newest 500 lines, and no more nodes or listeners', async () => {
    const s = await open({ bridge: desktop(), storage: storage({ installed: [installed('a')], downloads: [] }) });
    const { page, context } = s;
    const cdp = await context.newCDPSession(page);
    await cdp.send('Performance.enable');
    // Each game's lines carry its mark; they arrive as the shell sends them, parsed from one JSON text per batch.
    const game = async (mark: string, batches: number, perBatch: number) => {
      await page.getByRole('button', { name: 'Play', exact: true }).click();
      await page.getByTestId('game-console').waitFor();
      const launches = (await s.calls()).filter((c) => c.command === 'launch_instance');
      const { sessionId } = launches[launches.length - 1].args.options as { sessionId: string };
      await s.emit('launch:lifecycle', { sessionId, status: 'started', pid: 7 });
      await s.settle(launches.length - 1, { ok: { sessionId, instancePath: '/inst/a', pid: 7, command: 'java' } });
      for (let b = 0; b < batches; b += 1) {
        await page.evaluate(([id, tag, from, count]) => {
          const fake = (window as unknown as { __TARNWICK_FAKE__: { __emit(e: string, p: unknown): void } }).__TARNWICK_FAKE__;
          const lines = [];
          for (let i = from; i < from + count; i += 1) lines.push({ sessionId: id, kind: 'stdout', line: `${tag}${i} ${'x'.repeat(100)}` });
          for (const line of JSON.parse(JSON.stringify(lines))) fake.__emit('launch:line', line);
        }, [sessionId, mark, b * perBatch, perBatch] as const);
        // Each batch drawn before the next.
        await page.getByTestId('console-line').last().getByText(`${mark}${(b + 1) * perBatch - 1} `).waitFor();
      }
      await s.emit('launch:lifecycle', { sessionId, status: 'exited', code: 0 });
      await page.getByText('Exited (code 0)').waitFor();
      await page.getByTestId('game-console').getByRole('button', { name: 'Close' }).click();
      await page.getByTestId('game-console').waitFor({ state: 'detached' });
    };
    const held = async () => {
      await cdp.send('HeapProfiler.collectGarbage');
      const { metrics } = await cdp.send('Performance.getMetrics');
      const metric = (name: string) => metrics.find((m) => m.name === name)?.value ?? -1;
      return { nodes: metric('Nodes'), listeners: metric('JSEventListeners') };
    };
    // Once the page has come to rest: the same figures twice running.
    const atRest = async () => {
      let last = await held();
      await expect.poll(async () => {
        const now = await held();
        const same = JSON.stringify(now) === JSON.stringify(last);
        last = now;
        return same;
      }, { timeout: 30_000 }).toBe(true);
      return last;
    };
    // The strings on the page's heap that begin with each mark.
    const linesHeld = async (marks: string[]) => {
      let text = '';
      const take = (e: { chunk: string }) => { text += e.chunk; };
      cdp.on('HeapProfiler.addHeapSnapshotChunk', take);
      await cdp.send('HeapProfiler.takeHeapSnapshot', { reportProgress: false });
      cdp.off('HeapProfiler.addHeapSnapshotChunk', take);
      const snap = JSON.parse(text) as { snapshot: { meta: { node_fields: string[]; node_types: [string[]] } }; nodes: number[]; strings: string[] };
      const fields = snap.snapshot.meta.node_fields;
      const [typeAt, nameAt] = [fields.indexOf('type'), fields.indexOf('name')];
      const counts = Object.fromEntries(marks.map((m) => [m, 0]));
      for (let i = 0; i < snap.nodes.length; i += fields.length) {
        if (snap.snapshot.meta.node_types[0][snap.nodes[i + typeAt]] !== 'string') continue;
        const name = snap.strings[snap.nodes[i + nameAt]];
        for (const m of marks) if (name.startsWith(m) && name.endsWith('x')) counts[m] += 1;
      }
      return counts;
    };
    // One short game first: the console's code and its first rows cost what they cost once.
    await game('warm-', 1, 600);
    const first = await atRest();
    for (const mark of ['one-', 'two-', 'three-']) await game(mark, 10, 2000);
    expect(await atRest()).toEqual(first);
    expect(await linesHeld(['warm-', 'one-', 'two-', 'three-'])).toEqual({ 'warm-': 0, 'one-': 0, 'two-': 0, 'three-': 500 });
  });

  test('a failed launch writes its whole text into the console, where it can be selected', async () => {
    const text = 'mc install: Minecraft version 1.21.4 not found in the version manifest at http://127.0.0.1:9/mc/game/version_manifest_v2.json';
    const s = await open({ bridge: { replies: { launch_instance: { err: text } } }, storage: storage({ installed: [installed('a')], downloads: [] }) });
    const { page } = s;
    await page.getByRole('button', { name: 'Play', exact: true }).click();
    const line = page.locator('[data-testid=console-line][data-kind=system]').filter({ hasText: text });
    await line.waitFor();
    expect(await line.textContent()).toContain(text);
    expect(await line.evaluate((e) => getComputedStyle(e.lastElementChild!).userSelect)).not.toBe('none');
    // The card is not left running: the refused launch started nothing.
    await page.getByRole('button', { name: 'Play', exact: true }).waitFor();
  });

  test('a failed launch shows the back end\'s text; a pack without an instance folder says "Instance missing"', async () => {
    const s = await open({
      bridge: { replies: { launch_instance: { err: 'instance path must live under the launcher instance dir' } } },
      storage: storage({ installed: [installed('a'), installed('b', { instancePath: undefined, name: 'No Folder' })], downloads: [] }),
    });
    const { page } = s;
    await page.getByTestId('pack-card').filter({ hasText: 'No Folder' }).getByRole('button', { name: 'Play', exact: true }).click();
    await page.getByRole('status').filter({ hasText: 'Re-install the pack to rebuild its instance folder.' }).waitFor();
    expect(await page.getByTestId('game-console').count()).toBe(0);
    await page.getByTestId('pack-card').filter({ hasText: 'Pack a' }).getByRole('button', { name: 'Play', exact: true }).click();
    await page.getByTestId('console-status').getByText('instance path must live under the launcher instance dir').waitFor();
    expect(await page.getByTestId('game-console').getByRole('button', { name: 'Stop' }).count()).toBe(0);
  });
});

describe('queue from Browse', { timeout: SLOW_MACHINE_MS }, () => {
  const hit = {
    project_id: 'P1', slug: 'cool-pack', title: 'Cool Pack', author: 'Tess', description: 'Cool things.', downloads: 10,
    follows: 1, icon_url: null, latest_version: '2.0.0', license: 'MIT',
  };

  async function queueFromBrowse(opts: OpenOptions) {
    await fixtures.modrinth.route({ method: 'GET', path: '/v2/search', body: { hits: [hit], offset: 0, limit: 24, total_hits: 1 } });
    const s = await open({ ...opts, storage: storage({ installed: [], downloads: [] }, 'browse') });
    const install = s.page.locator('[data-view=browse]').getByRole('button', { name: 'Install', exact: true });
    // Two quick clicks: one job, one install call.
    await install.dblclick();
    await s.page.getByRole('status').filter({ hasText: 'Install started' }).waitFor();
    return s;
  }

  const jobIdOf = async (s: AppSession) =>
    ((await s.calls()).find((c) => c.command === 'install_modpack')!.args as { jobId: string }).jobId;

  test('progress events drive the row and the card; a double click gives one job; the reply registers the pack', async () => {
    const s = await queueFromBrowse({ bridge: { replies: { install_modpack: { pending: true } } } });
    const { page } = s;
    const card = page.locator('[data-view=browse]');
    // A second click on a queued pack is refused by the button itself and by the store.
    await card.getByRole('button', { name: 'Queued' }).waitFor();
    const installs = (await s.calls()).filter((c) => c.command === 'install_modpack');
    expect(installs.map((c) => c.args.slug)).toEqual(['cool-pack']);
    const jobId = await jobIdOf(s);
    expect(jobId).toMatch(/^P1\.\d+$/);
    await s.emit('install:progress', { jobId, phase: 'resolving' });
    await s.emit('install:progress', { jobId, phase: 'downloadingFiles', current: 40, total: 80, file_name: 'a.jar', progress: 0.5 });
    await card.getByRole('button', { name: '51%' }).waitFor();
    await page.locator('aside button[data-tab=downloads]').click();
    const row = page.getByTestId('download-row');
    await row.getByText('Downloading mods 40/80 · started Just now').waitFor();
    expect(await row.getByTestId('download-bar').evaluate((e) => (e as HTMLElement).style.width)).toBe('51%');
    expect(await page.getByTestId('downloads-summary').innerText()).toBe('1 active · 0 finished');
    expect(await page.getByTestId('badge-downloads').innerText()).toBe('1');
    await s.emit('install:progress', { jobId, phase: 'extractingOverrides', current: 0, total: 0 });
    await row.getByText('Extracting overrides 0/0', { exact: false }).waitFor();
    expect(await row.getByTestId('download-bar').evaluate((e) => (e as HTMLElement).style.width)).toBe('99%');
    await s.emit('install:progress', { jobId, phase: 'done' });
    await page.locator('[data-testid=download-row][data-state=done]').waitFor();
    await s.settle(0, { ok: { jobId, instancePath: '/inst/cool', packName: '', modsInstalled: 1, overridesExtracted: 0, loader: null, minecraftVersion: '1.20.1' } });
    await page.locator('aside button[data-tab=modpacks]').click();
    await page.getByTestId('pack-card').filter({ hasText: 'Cool Pack' }).waitFor();
    expect((await stored(page)).installed[0]).toMatchObject({ id: 'P1', name: 'Cool Pack', instancePath: '/inst/cool', sizeBytes: null, lastPlayedAt: null });
  });

  test('cancelling mid-way asks, removes the row at once, and the late "cancelled" changes nothing', async () => {
    const s = await queueFromBrowse({ bridge: { replies: { install_modpack: { pending: true }, cancel_install: { ok: null } } } });
    const { page } = s;
    const jobId = await jobIdOf(s);
    await s.emit('install:progress', { jobId, phase: 'downloadingMrpack', progress: 0.5 });
    await page.locator('aside button[data-tab=downloads]').click();
    await page.getByTestId('download-row').getByRole('button', { name: 'Cancel' }).click();
    const dialog = page.getByRole('alertdialog').or(page.getByRole('dialog'));
    await dialog.getByText('Stop downloading Cool Pack?').waitFor();
    await dialog.getByRole('button', { name: 'Stop download' }).click();
    await page.getByText('No downloads yet').waitFor();
    expect((await s.calls()).filter((c) => c.command === 'cancel_install').map((c) => c.args)).toEqual([{ jobId }]);
    await s.emit('install:progress', { jobId, phase: 'cancelled' });
    await s.settle(0, { err: 'cancelled' });
    await page.getByRole('status').filter({ hasText: 'Download cancelled' }).waitFor();
    expect(await page.getByTestId('download-row').count()).toBe(0);
    expect(await stored(page)).toEqual({ installed: [], downloads: [] });
  });

  test('10,000 progress events leave the page responsive with the last state shown; a reload shows "Interrupted"', async () => {
    const s = await queueFromBrowse({ bridge: { replies: { install_modpack: { pending: true }, await_install: { ok: null } } } });
    const { page } = s;
    const jobId = await jobIdOf(s);
    await page.locator('aside button[data-tab=downloads]').click();
    await page.getByTestId('download-row').waitFor();
    await page.evaluate((id) => {
      const fake = (window as unknown as { __TARNWICK_FAKE__: { __emit(e: string, p: unknown): void } }).__TARNWICK_FAKE__;
      for (let i = 1; i <= 10_000; i += 1) {
        fake.__emit('install:progress', { jobId: id, phase: 'downloadingFiles', current: i, total: 10_000, file_name: `m${i}.jar`, progress: i / 10_000 });
      }
    }, jobId);
    const row = page.getByTestId('download-row');
    await row.getByText('Downloading mods 10000/10000', { exact: false }).waitFor();
    expect(await row.getByTestId('download-bar').evaluate((e) => (e as HTMLElement).style.width)).toBe('92%');
    await page.locator('aside button[data-tab=modpacks]').click();
    await page.getByText('1 download already in progress.', { exact: false }).waitFor();
    await page.reload();
    await page.locator('aside button[data-tab=downloads]').click();
    await page.locator('[data-testid=download-row][data-state=error]').getByTestId('download-detail').getByText('Interrupted', { exact: true }).waitFor();
  });

  test('a failure stays a failure: late events change nothing, the whole reason shows, and Install works again at once', async () => {
    const s = await queueFromBrowse({ bridge: { replies: { install_modpack: [{ pending: true }, { pending: true }] } } });
    const { page } = s;
    const jobId = await jobIdOf(s);
    await s.emit('install:progress', { jobId, phase: 'downloadingFiles', current: 1, total: 2, file_name: 'a.jar', progress: 0.5 });
    const reason = 'mods/b.jar: the downloaded file does not match its digest (sha1 expected 0c6f3a, got 9d2e11); the pack was not installed';
    await s.settle(0, { err: reason });
    // The step that was on its way when the reply came.
    await s.emit('install:progress', { jobId, phase: 'downloadingFiles', current: 2, total: 2, file_name: 'b.jar', progress: 1 });
    await page.locator('aside button[data-tab=downloads]').click();
    const row = page.locator(`[data-testid=download-row][data-job="${jobId}"]`);
    await row.and(page.locator('[data-state=error]')).waitFor();
    expect(await row.innerText()).toContain('Failed');
    expect(await row.getByTestId('download-detail').innerText()).toBe(reason);
    expect(await row.getByTestId('download-detail').evaluate((e) => getComputedStyle(e).userSelect)).not.toBe('none');
    expect(await page.getByTestId('downloads-summary').innerText()).toBe('0 active · 1 finished');
    await page.locator('aside button[data-tab=browse]').click();
    await page.locator('[data-view=browse]').getByRole('button', { name: 'Install', exact: true }).click();
    await expect.poll(async () => (await s.calls()).filter((c) => c.command === 'install_modpack').length).toBe(2);
    await page.locator('[data-view=browse]').getByRole('button', { name: 'Queued' }).waitFor();
  });

  test('the web preview simulates the install to the end and adds the pack with its simulated size', async () => {
    const s = await queueFromBrowse({ bridge: false });
    const { page } = s;
    await page.locator('aside button[data-tab=downloads]').click();
    await page.locator('[data-testid=download-row][data-state=done]').waitFor({ timeout: 20_000 });
    expect(await page.getByTestId('download-detail').innerText()).toMatch(/^\d+\.\d (MB|GB) \/ \d+\.\d (MB|GB) · done Just now$/);
    await page.locator('aside button[data-tab=modpacks]').click();
    expect(await page.getByTestId('library-summary').innerText()).toMatch(/^1 installed · \d+\.\d (MB|GB) total$/);
  });
});
