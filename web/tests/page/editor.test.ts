import { afterAll, afterEach, beforeEach, describe, expect, test } from 'vitest';
import type { Page } from 'playwright-core';
import type { FakeCall } from './support/fakeBridge';
import { closeBrowser, fixtures, openApp, type AppSession, type OpenOptions } from './support/harness';
import { instanceMod, manifest, modHit, projectLookups, serveLicences, serveModSearch } from './support/editorFixture';

const SESSION_KEY = 'modpack.launcher.session';
const LIBRARY_KEY = 'modpack.launcher.library';
const PREFS_KEY = 'modpack.launcher.prefs';

const preview = JSON.stringify({ source: 'preview', session: { token: 'sample-bearer', email: 'p@example.invalid', username: 'preview-user' } });
const PATH = '/data/Tarnwick Launcher/instances/My Pack #1';

const installed = (id: string, over: Record<string, unknown> = {}) => ({
  id, slug: `${id}-slug`, name: `Pack ${id}`, author: 'Someone', description: 'A pack', version: '1.0', iconUrl: null,
  installedAt: new Date().toISOString(), lastPlayedAt: null, sizeBytes: 0, instancePath: PATH,
  loader: 'fabric 0.16.0', minecraftVersion: '1.21.1', ...over,
});

function storage(packs: unknown[], accepted = true) {
  return {
    [SESSION_KEY]: preview,
    [PREFS_KEY]: JSON.stringify({ editorTosAcceptedAt: accepted ? 1_700_000_000 : 0 }),
    [LIBRARY_KEY]: JSON.stringify({ installed: packs, downloads: [] }),
  };
}

const threeMods = [
  instanceMod('mods/arr-lib.jar', 1536, 'p-arr'),
  instanceMod('mods/local.jar', 900, null),
  instanceMod('mods/fast.jar', 1572864, 'p-mit'),
];

let app: AppSession | null = null;
async function open(opts: OpenOptions) {
  app = await openApp(opts);
  // Fail at the step that waits, well inside the test's own time limit.
  app.page.setDefaultTimeout(10_000);
  await app.page.getByTestId('sidebar').waitFor();
  return app;
}
afterEach(async () => {
  const s = app;
  app = null;
  if (!s) return;
  const errors = s.console.filter((l) => l.startsWith('pageerror'));
  await s.close();
  expect(s.foreign).toEqual([]);
  expect(errors, 'no script errors on the page').toEqual([]);
});
afterAll(closeBrowser);
beforeEach(async () => {
  await fixtures.modrinth.reset();
});

const callsOf = (calls: FakeCall[], command: string) => calls.filter((c) => c.command === command);

async function enterEditor(page: Page, packName: string) {
  await page.locator('[data-tab="editor"]').click();
  await page.getByTestId('editor-pack-row').filter({ hasText: packName }).click();
  await page.getByTestId('pack-editor').waitFor();
}

async function waitForCalls(s: AppSession, command: string, n: number) {
  await s.page.waitForFunction(([c, count]) => (window as unknown as { __TARNWICK_FAKE__: { calls: { command: string }[] } })
    .__TARNWICK_FAKE__.calls.filter((x) => x.command === c).length >= (count as number), [command, n] as const);
}

// Discover's own searches (modpacks) run too while the app starts.
const modSearchPaths = async () => (await fixtures.modrinth.requests()).map((r) => r.path)
  .filter((p) => p.startsWith('/v2/search') && new URL(p, 'http://x').searchParams.get('facets')?.includes('project_type:mod"'));

/** Polls a condition that only the fixture server can answer. */
async function until(check: () => Promise<boolean>) {
  for (let i = 0; i < 400; i++) {
    if (await check()) return;
    await new Promise((r) => setTimeout(r, 25));
  }
  throw new Error('condition never held');
}

describe('editor landing and pack editor', { timeout: 60_000 }, () => {
  test('lists packs with their licence, reads three mods, locks sharing for an ARR mod, and opens the encoded folder', async () => {
    const modrinth = fixtures.modrinth;
    await serveLicences(modrinth, { 'a-slug': 'MIT', 'p-arr': 'ARR', 'p-mit': 'MIT' });
    const s = await open({
      bridge: { replies: { read_instance_manifest: { ok: manifest(PATH, threeMods) } } },
      storage: storage([installed('a'), installed('b', { slug: 'gone-slug', loader: null, minecraftVersion: null, instancePath: undefined })]),
    });
    const { page } = s;
    await page.locator('[data-tab="editor"]').click();
    expect(await page.getByTestId('editor-count').innerText()).toBe('2 installed');
    const rowA = page.getByTestId('editor-pack-row').filter({ hasText: 'Pack a' });
    await rowA.getByTestId('license-badge').waitFor();
    expect(await rowA.innerText()).toContain('1.21.1 · fabric 0.16.0');
    await page.getByTestId('editor-pack-row').filter({ hasText: 'Pack b' }).getByText('License?').waitFor();
    expect(await page.getByTestId('editor-pack-row').filter({ hasText: 'Pack b' }).innerText()).toContain('—');
    expect(await page.getByTestId('editor-action').first().innerText()).toContain('Create instance');

    await enterEditor(page, 'Pack a');
    await page.getByTestId('mod-row').nth(2).waitFor();
    expect(await page.getByTestId('editor-meta').innerText()).toBe('1.21.1 · fabric 0.16.0 · 3 mods');
    expect(await page.getByRole('heading', { name: 'Mods (3)' }).count()).toBe(1);
    const rows = page.getByTestId('mod-row');
    expect(await rows.nth(0).innerText()).toContain('modrinth:p-arr · 2 KB');
    expect(await rows.nth(1).innerText()).toContain('local file · 900 B');
    expect(await rows.nth(2).innerText()).toContain('modrinth:p-mit · 1.5 MB');
    await rows.nth(0).locator('[data-tier="no-redistribution"]').waitFor();
    await rows.nth(2).locator('[data-tier="permissive"]').waitFor();
    const cards = page.getByTestId('capability');
    expect(await cards.evaluateAll((els) => els.map((e) => `${e.textContent?.includes('Export') ? 'export' : e.textContent?.includes('Publish') ? 'publish' : 'edit'}=${e.getAttribute('data-enabled')}`)))
      .toEqual(['edit=true', 'export=false', 'publish=false']);
    expect(await cards.nth(1).textContent()).toContain('Locked');
    // One read, and each mod looked up once, one after the other.
    expect(callsOf(await s.calls(), 'read_instance_manifest').map((c) => c.args)).toEqual([{ instancePath: PATH }]);
    expect((await projectLookups(modrinth)).filter((p) => p.startsWith('p-'))).toEqual(['p-arr', 'p-mit']);

    await page.getByRole('button', { name: 'Open folder' }).click();
    await waitForCalls(s, 'opener:open_folder', 1);
    expect(callsOf(await s.calls(), 'opener:open_folder')[0].args).toEqual({ path: PATH });
    expect(callsOf(await s.calls(), 'opener:open_url')).toEqual([]);

    await page.getByRole('button', { name: 'Back to packs' }).click();
    await enterEditor(page, 'Pack b');
    await page.getByText('No instance path on disk — re-install the pack to enable editing.').waitFor();
    expect(await page.getByRole('button', { name: 'Open folder' }).count()).toBe(0);
    expect(await page.getByRole('button', { name: 'Add mod' }).count()).toBe(0);
    // The pack whose licence lookup failed counts as unknown: sharing locked.
    expect(await page.getByTestId('capability').nth(2).getAttribute('data-enabled')).toBe('false');
  });

  test('remove asks first, sends the mod path, re-reads, and looks up no licence twice', async () => {
    await serveLicences(fixtures.modrinth, { 'a-slug': 'MIT', 'p-arr': 'ARR', 'p-mit': 'MIT' });
    const s = await open({
      bridge: {
        replies: {
          read_instance_manifest: [{ ok: manifest(PATH, threeMods) }, { ok: manifest(PATH, threeMods.slice(1)) }],
          remove_mod_from_instance: { pending: true },
        },
      },
      storage: storage([installed('a')]),
    });
    const { page } = s;
    await enterEditor(page, 'Pack a');
    await page.getByTestId('mod-row').nth(2).locator('[data-tier="permissive"]').waitFor();
    const first = page.getByTestId('mod-row').first();
    await first.getByRole('button', { name: 'Remove mod' }).click();
    const prompt = page.getByRole('dialog');
    await prompt.getByText('Remove arr-lib.jar?').waitFor();
    await prompt.getByText('This deletes the jar from this instance only.').waitFor();
    await prompt.getByRole('button', { name: 'Cancel' }).click();
    await prompt.waitFor({ state: 'detached' });
    expect(callsOf(await s.calls(), 'remove_mod_from_instance')).toEqual([]);

    await first.getByRole('button', { name: 'Remove mod' }).click();
    await prompt.getByRole('button', { name: 'Remove' }).click();
    await waitForCalls(s, 'remove_mod_from_instance', 1);
    expect(await first.getByRole('button', { name: 'Remove mod' }).isDisabled()).toBe(true);
    expect(callsOf(await s.calls(), 'remove_mod_from_instance')[0].args).toEqual({ options: { instancePath: PATH, modPath: 'mods/arr-lib.jar' } });
    await s.settle(0, { ok: { instancePath: PATH, action: 'removed', modPath: 'mods/arr-lib.jar', fileName: 'arr-lib.jar', sizeBytes: 1536 } });
    await page.getByRole('status').filter({ hasText: 'Mod removed' }).filter({ hasText: 'arr-lib.jar' }).waitFor();
    await page.getByRole('heading', { name: 'Mods (2)' }).waitFor();
    expect(callsOf(await s.calls(), 'read_instance_manifest')).toHaveLength(2);
    // With the ARR mod gone, the pack may be shared again.
    await page.locator('[data-testid="capability"][data-enabled="true"]').nth(2).waitFor();
    expect((await projectLookups(fixtures.modrinth)).filter((p) => p.startsWith('p-'))).toEqual(['p-arr', 'p-mit']);
  });

  test('a failed remove toasts the back end text and keeps the list', async () => {
    await serveLicences(fixtures.modrinth, { 'a-slug': 'MIT' });
    const s = await open({
      bridge: { replies: { read_instance_manifest: { ok: manifest(PATH, threeMods) }, remove_mod_from_instance: { err: 'mod_path contains unsafe component' } } },
      storage: storage([installed('a')]),
    });
    await enterEditor(s.page, 'Pack a');
    await s.page.getByTestId('mod-row').first().getByRole('button', { name: 'Remove mod' }).click();
    await s.page.getByRole('dialog').getByRole('button', { name: 'Remove' }).click();
    await s.page.getByRole('status').filter({ hasText: 'Remove failed' }).filter({ hasText: 'mod_path contains unsafe component' }).waitFor();
    expect(await s.page.getByTestId('mod-row').count()).toBe(3);
    expect(callsOf(await s.calls(), 'read_instance_manifest')).toHaveLength(1);
  });
});

describe('while an install or update holds the instance folder', { timeout: 60_000 }, () => {
  const HELD = 'Instance "My Pack #1" is being installed or updated — add or remove mods once that has finished.';

  test('the back end\'s refusal of a remove or an add stays in the view, with the list unchanged', async () => {
    await serveLicences(fixtures.modrinth, { 'a-slug': 'MIT' });
    await serveModSearch(fixtures.modrinth, [modHit('p-lith', 'Lithium')]);
    const s = await open({
      bridge: {
        replies: {
          read_instance_manifest: { ok: manifest(PATH, threeMods) },
          remove_mod_from_instance: { err: HELD },
          add_mod_to_instance: { pending: true },
        },
      },
      storage: storage([installed('a')]),
    });
    const { page } = s;
    await enterEditor(page, 'Pack a');
    await page.getByTestId('mod-row').first().getByRole('button', { name: 'Remove mod' }).click();
    await page.getByRole('dialog').getByRole('button', { name: 'Remove' }).click();
    const shown = page.getByTestId('editor-edit-error');
    await shown.filter({ hasText: HELD }).waitFor();
    expect(await page.getByTestId('mod-row').count()).toBe(3);

    // An add clears the last refusal while it runs; its own refusal shows in the dialog and,
    // once that is closed, still in the view.
    await page.getByRole('button', { name: 'Add mod' }).click();
    const dialog = page.getByRole('dialog');
    await dialog.getByTestId('mod-result').filter({ hasText: 'Lithium' }).getByRole('button', { name: 'Add' }).click();
    await waitForCalls(s, 'add_mod_to_instance', 1);
    await shown.waitFor({ state: 'detached' });
    await s.settle(0, { err: HELD });
    await dialog.getByTestId('add-error').filter({ hasText: HELD }).waitFor();
    await dialog.getByRole('button', { name: 'Close' }).click();
    await dialog.waitFor({ state: 'detached' });
    await shown.filter({ hasText: HELD }).waitFor();
    expect(callsOf(await s.calls(), 'add_mod_to_instance')).toHaveLength(1);
    expect(callsOf(await s.calls(), 'read_instance_manifest')).toHaveLength(1);
  });

  test('an install of the pack that this page runs: said up front, add and remove off until it ends, then the mods are read again', async () => {
    await serveLicences(fixtures.modrinth, { 'a-slug': 'MIT' });
    const running = {
      id: 'a.7', packId: 'a', slug: 'a-slug', name: 'Pack a', author: 'Someone', description: '', version: '1.1', iconUrl: null,
      progress: 0.4, state: 'downloading', startedAt: new Date().toISOString(), finishedAt: null, totalBytes: 0, phaseLabel: 'Downloading mods 1/3',
    };
    const s = await open({
      bridge: {
        replies: {
          await_install: { pending: true },
          read_instance_manifest: [{ ok: manifest(PATH, threeMods) }, { ok: manifest(PATH, threeMods.slice(1)) }],
        },
      },
      storage: { ...storage([installed('a')]), [LIBRARY_KEY]: JSON.stringify({ installed: [installed('a')], downloads: [running] }) },
    });
    const { page } = s;
    await enterEditor(page, 'Pack a');
    await page.getByTestId('mod-row').nth(2).waitFor();
    const notice = page.getByTestId('editor-install-running');
    expect(await notice.innerText()).toBe('"Pack a" is being installed or updated — add or remove mods once that has finished.');
    expect(await page.getByRole('button', { name: 'Add mod' }).isDisabled()).toBe(true);
    const removes = page.getByRole('button', { name: 'Remove mod' });
    expect(await removes.evaluateAll((bs) => bs.map((b) => (b as HTMLButtonElement).disabled))).toEqual([true, true, true]);

    await expect.poll(async () => callsOf(await s.calls(), 'await_install').map((c) => c.args)).toEqual([{ jobId: 'a.7' }]);
    await s.settle(0, { ok: {
      jobId: 'a.7', instancePath: PATH, packName: 'Pack a', modsInstalled: 2, overridesExtracted: 0,
      loader: 'fabric 0.16.0', minecraftVersion: '1.21.1', sizeBytes: 2048, keptAside: 0, backupPath: null,
    } });
    await notice.waitFor({ state: 'detached' });
    await page.getByRole('heading', { name: 'Mods (2)' }).waitFor();
    expect(await page.getByRole('button', { name: 'Add mod' }).isEnabled()).toBe(true);
    expect(await removes.evaluateAll((bs) => bs.map((b) => (b as HTMLButtonElement).disabled))).toEqual([false, false]);
    expect(callsOf(await s.calls(), 'read_instance_manifest')).toHaveLength(2);
    expect(callsOf(await s.calls(), 'add_mod_to_instance').concat(callsOf(await s.calls(), 'remove_mod_from_instance'))).toEqual([]);
  });
});

describe('add-mod dialog', { timeout: 60_000 }, () => {
  const hits = [modHit('p-sodium', 'Sodium', 'LGPL-3.0-only'), modHit('p-mit', 'Fast Mod', 'MIT'), modHit('p-lith', 'Lithium')];

  test('searches the pack\'s loader and version, marks what is in the pack, and adds without a version id', async () => {
    await serveLicences(fixtures.modrinth, { 'a-slug': 'MIT', 'p-arr': 'ARR', 'p-mit': 'MIT', 'p-sodium': 'LGPL-3.0-only' });
    await serveModSearch(fixtures.modrinth, hits);
    const added = instanceMod('mods/sodium-0.6.jar', 900_000, 'p-sodium');
    const s = await open({
      bridge: {
        replies: {
          read_instance_manifest: [{ ok: manifest(PATH, threeMods) }, { ok: manifest(PATH, [...threeMods, added]) }],
          add_mod_to_instance: { ok: { instancePath: PATH, action: 'added', modPath: 'mods/sodium-0.6.jar', fileName: 'sodium-0.6.jar', sizeBytes: 900_000 } },
        },
      },
      storage: storage([installed('a')]),
    });
    const { page } = s;
    await enterEditor(page, 'Pack a');
    await page.getByRole('button', { name: 'Add mod' }).click();
    const dialog = page.getByRole('dialog', { name: 'Mods for fabric 0.16.0 · 1.21.1' });
    await dialog.getByTestId('mod-result').nth(2).waitFor();
    expect(await dialog.getByTestId('filtered-to').innerText()).toBe('Filtered to fabric 0.16.0 · MC 1.21.1');
    const searches = await modSearchPaths();
    expect(searches).toHaveLength(1);
    expect([...new URL(searches[0], 'http://x').searchParams.entries()]).toEqual([
      ['limit', '18'], ['index', 'relevance'], ['facets', '[["project_type:mod"],["categories:fabric"],["versions:1.21.1"]]'],
    ]);
    const row = (title: string) => dialog.getByTestId('mod-result').filter({ hasText: title });
    expect(await row('Fast Mod').getAttribute('data-state')).toBe('installed');
    expect(await row('Fast Mod').innerText()).toContain('In pack');
    expect(await row('Sodium').innerText()).toContain('1.2M');

    await row('Sodium').getByRole('button', { name: 'Add' }).click();
    await row('Sodium').getByText('Added').waitFor();
    const call = callsOf(await s.calls(), 'add_mod_to_instance')[0];
    expect(call.args).toEqual({ options: { instancePath: PATH, projectId: 'p-sodium', loader: 'fabric 0.16.0', mcVersion: '1.21.1' } });
    expect(Object.keys(call.args.options as object)).not.toContain('versionId');
    await page.getByRole('status').filter({ hasText: 'Mod added' }).filter({ hasText: 'sodium-0.6.jar' }).waitFor();

    await dialog.getByRole('button', { name: 'Close' }).click();
    await dialog.waitFor({ state: 'detached' });
    await page.getByRole('heading', { name: 'Mods (4)' }).waitFor();
    await page.getByTestId('mod-row').filter({ hasText: 'sodium-0.6.jar' }).locator('[data-tier="copyleft"]').waitFor();
    // Only the new mod's licence was fetched after the reload.
    expect((await projectLookups(fixtures.modrinth)).filter((p) => p.startsWith('p-'))).toEqual(['p-arr', 'p-mit', 'p-sodium']);
  });

  test('a rejected add shows the toast and the dialog\'s notice, and the row can be tried again', async () => {
    await serveLicences(fixtures.modrinth, { 'a-slug': 'MIT' });
    await serveModSearch(fixtures.modrinth, hits);
    const s = await open({
      bridge: {
        replies: {
          read_instance_manifest: { ok: manifest(PATH, []) },
          add_mod_to_instance: { err: 'no version of p-lith for fabric 1.21.1' },
        },
      },
      storage: storage([installed('a')]),
    });
    const { page } = s;
    await enterEditor(page, 'Pack a');
    await page.getByText('No mods found in this instance.').waitFor();
    await page.getByRole('button', { name: 'Add mod' }).click();
    const dialog = page.getByRole('dialog');
    const row = dialog.getByTestId('mod-result').filter({ hasText: 'Lithium' });
    await row.getByRole('button', { name: 'Add' }).click();
    await dialog.getByTestId('add-error').filter({ hasText: 'no version of p-lith for fabric 1.21.1' }).waitFor();
    await page.getByRole('status').filter({ hasText: 'Add failed' }).filter({ hasText: 'no version of p-lith for fabric 1.21.1' }).waitFor();
    expect(await row.getByRole('button', { name: 'Add' }).isEnabled()).toBe(true);
    expect(callsOf(await s.calls(), 'read_instance_manifest')).toHaveLength(1);

    // Typing a query of blanks searches without a query; closing forgets the error.
    await dialog.getByRole('searchbox').fill('   ');
    await until(async () => (await modSearchPaths()).length >= 2);
    await dialog.getByRole('button', { name: 'Close' }).click();
    await page.getByRole('button', { name: 'Add mod' }).click();
    await dialog.getByTestId('mod-result').first().waitFor();
    expect(await dialog.getByTestId('add-error').count()).toBe(0);
    await until(async () => (await modSearchPaths()).length >= 3);
    expect((await modSearchPaths()).some((p) => new URL(p, 'http://x').searchParams.has('query'))).toBe(false);
  });
});

describe('terms, preview and new instances', { timeout: 60_000 }, () => {
  test('the terms gate: disabled until ticked, close declines, the tick survives, accept stores whole seconds', async () => {
    const s = await open({ bridge: false, storage: storage([], false) });
    const { page } = s;
    await page.locator('[data-tab="editor"]').click();
    const terms = page.getByRole('dialog', { name: "You're responsible for respecting upstream licenses" });
    await terms.waitFor();
    const enter = terms.getByRole('button', { name: 'Enter editor' });
    expect(await enter.isDisabled()).toBe(true);
    await terms.getByRole('checkbox').check();
    expect(await enter.isEnabled()).toBe(true);
    await terms.getByRole('button', { name: 'Close' }).click();
    await terms.waitFor({ state: 'detached' });
    expect(await page.locator('[data-view]').getAttribute('data-view')).not.toBe('editor');
    await page.locator('[data-tab="editor"]').click();
    expect(await terms.getByRole('checkbox').isChecked()).toBe(true);
    const before = Math.floor(Date.now() / 1000);
    await enter.click();
    await page.locator('[data-view="editor"]').waitFor();
    const accepted = await page.evaluate((k) => JSON.parse(localStorage.getItem(k)!).editorTosAcceptedAt, PREFS_KEY);
    expect(Number.isInteger(accepted)).toBe(true);
    expect(accepted).toBeGreaterThanOrEqual(before);
  });

  test('the web preview: no creation, and a pack\'s editor says it needs the desktop app', async () => {
    await serveLicences(fixtures.modrinth, { 'a-slug': 'MIT' });
    const { page } = await open({ bridge: false, storage: storage([installed('a')]) });
    await page.locator('[data-tab="editor"]').click();
    const card = page.getByTestId('editor-action').first();
    expect(await card.innerText()).toContain('Desktop app only');
    expect(await card.isDisabled()).toBe(true);
    await enterEditor(page, 'Pack a');
    await page.getByText('Editor is only available in the desktop app.').waitFor();
    expect(await page.getByRole('button', { name: 'Add mod' }).count()).toBe(0);
    expect(await page.getByRole('button', { name: 'Remove mod' }).count()).toBe(0);
  });

  test('a new Fabric instance: trimmed name, no loader version, registered in the library; a failure closes with a toast', async () => {
    const report = { instancePath: '/data/instances/Fabric 1.20.1', packName: 'Fabric 1.20.1', minecraftVersion: '1.20.1', loader: 'fabric 0.16.9' };
    const s = await open({
      bridge: { replies: { create_vanilla_instance: [{ err: 'loader list unreachable' }, { ok: report }] } },
      storage: storage([]),
    });
    const { page } = s;
    await page.locator('[data-tab="editor"]').click();
    await page.getByText('Install a pack from Browse first, then come back here to edit it.').waitFor();
    await page.getByTestId('editor-action').first().click();
    let dialog = page.getByRole('dialog', { name: 'Create a vanilla Minecraft pack' });
    await dialog.getByRole('button', { name: 'Create instance' }).click();
    await page.getByRole('status').filter({ hasText: 'Create failed' }).filter({ hasText: 'loader list unreachable' }).waitFor();
    await dialog.waitFor({ state: 'detached' });

    await page.getByTestId('editor-action').first().click();
    dialog = page.getByRole('dialog', { name: 'Create a vanilla Minecraft pack' });
    await dialog.getByRole('combobox').selectOption('1.20.1');
    await dialog.getByRole('button', { name: 'Fabric' }).click();
    expect(await dialog.getByRole('textbox').getAttribute('placeholder')).toBe('Vanilla 1.20.1');
    await dialog.getByRole('textbox').fill('   ');
    await dialog.getByRole('button', { name: 'Create instance' }).click();
    await page.getByRole('status').filter({ hasText: 'Instance created' }).filter({ hasText: 'Fabric 1.20.1' }).waitFor();
    await page.locator('[data-view="modpacks"]').waitFor();
    const creates = callsOf(await s.calls(), 'create_vanilla_instance');
    expect(creates.map((c) => c.args)).toEqual([
      { options: { name: '', mcVersion: '1.21.4', loader: 'vanilla' } },
      { options: { name: '', mcVersion: '1.20.1', loader: 'fabric' } },
    ]);
    const lib = await page.evaluate((k) => JSON.parse(localStorage.getItem(k)!), LIBRARY_KEY);
    expect(lib.installed[0]).toMatchObject({ slug: 'fabric-1.20.1', name: 'Fabric 1.20.1', author: 'FabricMC', instancePath: report.instancePath, loader: 'fabric 0.16.9', minecraftVersion: '1.20.1' });

    // The landing lists it; the platform knows no such slug, so its licence reads "License?".
    await page.locator('[data-tab="editor"]').click();
    await page.getByTestId('editor-pack-row').filter({ hasText: 'Fabric 1.20.1' }).getByText('License?').waitFor();
  });
});

