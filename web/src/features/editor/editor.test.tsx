import { fireEvent, render, screen, waitFor } from '@testing-library/react';
import { afterEach, describe, expect, test, vi } from 'vitest';

vi.mock('../../config', () => ({ MODRINTH_API_BASE: 'https://api.test/v2', MODRINTH_SITE_BASE: 'https://site.test' }));

import { classifyLicense, packCapabilities } from '../catalogue/licences/classify';
import { AddModDialog } from './components/AddModDialog';
import { createdInstanceEntry, editorMods, formatModSize, installRunning, modLicenses, packLicense } from './lib/editorModel';
import { extractLoaderId, modRowState, modSearchUrl } from './lib/modSearch';

describe('formatModSize', () => {
  test.each([
    [0, '—'], [1, '1 B'], [900, '900 B'], [1023, '1023 B'], [1024, '1 KB'], [1536, '2 KB'],
    [1048575, '1024 KB'], [1048576, '1.0 MB'], [1572864, '1.5 MB'],
  ])('%i bytes → %s', (n, text) => {
    expect(formatModSize(n)).toBe(text);
  });
});

describe('an install of the pack that holds its folder', () => {
  test.each([
    [[{ packId: 'p', state: 'downloading' }], true, 'an install running for this pack'],
    [[{ packId: 'p', state: 'queued' }], true, 'queued: the back end may take the folder at any moment'],
    [[{ packId: 'p', state: 'done' }, { packId: 'p', state: 'error' }], false, 'jobs that ended hold nothing'],
    [[{ packId: 'q', state: 'downloading' }], false, 'another pack\'s install holds another folder'],
    [[], false, 'no jobs'],
  ] as const)('%o -> %s (%s)', (downloads, held, _why) => {
    expect(installRunning({ id: 'p' }, downloads)).toBe(held);
  });
});

describe('what the licences allow', () => {
  const mods = editorMods({
    mods: [
      { path: 'mods/arr.jar', fileName: 'arr.jar', sizeBytes: 10, url: 'u', modrinthProjectId: 'p-arr', modrinthVersionId: 'v' },
      { path: 'mods/local.jar', fileName: 'local.jar', sizeBytes: 5, url: null, modrinthProjectId: null, modrinthVersionId: null },
      { path: 'mods/new.jar', fileName: 'new.jar', sizeBytes: 5, url: 'u', modrinthProjectId: 'p-new', modrinthVersionId: 'v' },
    ],
  });

  test('an MIT pack with an all-rights-reserved mod and a local file: editing only, one reason', () => {
    const map = new Map([['p-arr', classifyLicense('ARR')]]);
    const infos = modLicenses(mods, map);
    expect(infos.map((i) => i.tier)).toEqual(['no-redistribution']);
    const caps = packCapabilities(packLicense(classifyLicense({ id: 'MIT' })), infos);
    expect(caps).toMatchObject({ canEditLocally: true, canExportMrpack: false, canShareToTarnwick: false });
    expect(caps.reasons).toEqual(["Bundled mod uses All rights reserved — can't redistribute its binary."]);
  });

  test('a local file and a mod not looked up yet change nothing; a pack without licence is locked', () => {
    const infos = modLicenses(mods, new Map());
    expect(packCapabilities(packLicense(classifyLicense('MIT')), infos).canExportMrpack).toBe(true);
    expect(packCapabilities(packLicense(null), infos)).toMatchObject({ canEditLocally: true, canExportMrpack: false, effectiveTier: 'unknown' });
  });

  test('a mod entry the back end sent without keys is read safely or skipped', () => {
    const read = editorMods({ mods: [{ path: 'mods/a.jar' }, { fileName: 'no-path.jar' }, { path: 'mods/b.jar', modrinthProjectId: '', sizeBytes: 'x' }] });
    expect(read).toEqual([
      { path: 'mods/a.jar', fileName: 'a.jar', sizeBytes: 0, modrinthProjectId: null },
      { path: 'mods/b.jar', fileName: 'b.jar', sizeBytes: 0, modrinthProjectId: null },
    ]);
  });
});

describe('mod search address', () => {
  const params = (url: string) => [...new URL(url).searchParams.entries()];
  test.each([
    ['fabric pack', { query: 'sodium', loader: 'fabric 0.15.11', mcVersion: '1.20.1' }, [['project_type:mod'], ['categories:fabric'], ['versions:1.20.1']]],
    ['neoforge is not forge', { query: '', loader: 'NeoForge 21.1.5' }, [['project_type:mod'], ['categories:neoforge']]],
    ['forge', { query: '', loader: 'forge 47.2.0', mcVersion: '1.20.1' }, [['project_type:mod'], ['categories:forge'], ['versions:1.20.1']]],
    ['vanilla has no loader facet', { query: '', loader: 'vanilla', mcVersion: '1.21.4' }, [['project_type:mod'], ['versions:1.21.4']]],
    ['nothing known', { query: '' }, [['project_type:mod']]],
  ])('%s', (_why, options, facets) => {
    const url = modSearchUrl(options);
    expect(url.startsWith('https://api.test/v2/search?')).toBe(true);
    const p = params(url);
    expect(p.map(([k]) => k)).toEqual(options.query ? ['limit', 'index', 'facets', 'query'] : ['limit', 'index', 'facets']);
    expect(p.slice(0, 2)).toEqual([['limit', '18'], ['index', 'relevance']]);
    expect(JSON.parse(p[2][1])).toEqual(facets);
    expect(p[2][1]).not.toContain(' ');
  });

  test('a query of blanks is left out and a real one is trimmed; the limit is passed', () => {
    expect(new URL(modSearchUrl({ query: '   ' })).searchParams.has('query')).toBe(false);
    expect(new URL(modSearchUrl({ query: '  jei ', limit: 5 })).searchParams.get('query')).toBe('jei');
    expect(new URL(modSearchUrl({ query: '', limit: 5 })).searchParams.get('limit')).toBe('5');
    expect(extractLoaderId(null)).toBeNull();
    expect(extractLoaderId('Quilt 0.26')).toBe('quilt');
  });
});

describe('row state', () => {
  test.each([
    ['added beats installed and adding', new Set(['p']), new Set(['p']), 'p', 'added'],
    ['installed beats adding', new Set<string>(), new Set(['p']), 'p', 'installed'],
    ['adding', new Set<string>(), new Set<string>(), 'p', 'adding'],
    ['another row adding', new Set<string>(), new Set<string>(), 'q', 'idle'],
  ])('%s', (_why, added, installed, adding, state) => {
    expect(modRowState('p', added, installed, adding)).toBe(state);
  });
});

test('an instance made in the editor enters the library with its loader and version', () => {
  const entry = createdInstanceEntry({ mcVersion: '1.21.1', loader: 'fabric' },
    { instancePath: '/i/Fabric 1.21.1', packName: 'Fabric 1.21.1', minecraftVersion: '1.21.1', loader: 'fabric 0.16.9' }, 1_700_000_000_000);
  expect(entry).toMatchObject({
    id: 'fabric-1.21.1-1700000000000', slug: 'fabric-1.21.1', name: 'Fabric 1.21.1', author: 'FabricMC', description: 'Fabric 1.21.1',
    version: '1.21.1', iconUrl: null, lastPlayedAt: null, sizeBytes: null, instancePath: '/i/Fabric 1.21.1', loader: 'fabric 0.16.9', minecraftVersion: '1.21.1',
  });
  const vanilla = createdInstanceEntry({ mcVersion: '1.20.1', loader: 'vanilla' }, { instancePath: '/i/v', packName: 'V', minecraftVersion: '1.20.1', loader: null }, 0);
  expect(vanilla).toMatchObject({ loader: 'vanilla', author: 'Mojang', description: 'Vanilla Minecraft 1.20.1' });
});

describe('AddModDialog', { timeout: 20_000 }, () => {
  const hits = [
    { project_id: 'p-sodium', slug: 'sodium', title: 'Sodium', author: 'jelly', description: 'Fast', downloads: 1500, follows: 12, icon_url: null, license: 'LGPL-3.0-only' },
    { project_id: 'p-jei', slug: 'jei', title: 'JEI', author: 'mezz', description: 'Items', downloads: 5, follows: 1, icon_url: null },
  ];
  const urls: string[] = [];
  afterEach(() => { urls.length = 0; vi.unstubAllGlobals(); });
  const stubSearch = () => vi.stubGlobal('fetch', vi.fn(async (url: string) => {
    urls.push(url);
    return new Response(JSON.stringify({ hits }), { status: 200 });
  }));

  test('searches at once when opened; add success, add failure, and a reopen that forgets both', async () => {
    stubSearch();
    let fail = false;
    const onAdd = vi.fn(async () => { if (fail) throw 'no compatible version'; });
    const props = { loader: 'fabric 0.15.11', mcVersion: '1.20.1', onClose: () => {}, onAdd, alreadyInstalled: new Set(['p-jei']) };
    const { rerender } = render(<AddModDialog open {...props} />);
    expect(screen.getByRole('dialog', { name: 'Mods for fabric 0.15.11 · 1.20.1' })).toBeTruthy();
    await screen.findByText('Sodium');
    expect(urls).toHaveLength(1);
    expect(new URL(urls[0]).searchParams.has('query')).toBe(false);
    expect(screen.getByText('In pack')).toBeTruthy();

    fail = true;
    fireEvent.click(screen.getByRole('button', { name: 'Add' }));
    expect(await screen.findByText('no compatible version')).toBeTruthy();
    expect(screen.getByRole('button', { name: 'Add' })).toBeTruthy();

    fail = false;
    fireEvent.click(screen.getByRole('button', { name: 'Add' }));
    await screen.findByText('Added');
    expect(screen.queryByText('no compatible version')).toBeNull();
    expect(onAdd).toHaveBeenLastCalledWith(expect.objectContaining({ project_id: 'p-sodium' }));

    rerender(<AddModDialog open={false} {...props} />);
    rerender(<AddModDialog open {...props} />);
    await waitFor(() => expect(urls).toHaveLength(2));
    await screen.findByText('Sodium');
    expect(screen.queryByText('Added')).toBeNull();
    expect((screen.getByRole('searchbox') as HTMLInputElement).value).toBe('');
  });

  test('typing waits for a pause; a failed search shows its status and the empty box', async () => {
    let status = 200;
    vi.stubGlobal('fetch', vi.fn(async (url: string) => {
      urls.push(url);
      return new Response(JSON.stringify({ hits: [] }), { status });
    }));
    render(<AddModDialog open onClose={() => {}} onAdd={async () => {}} />);
    expect(screen.getByRole('dialog', { name: 'All mods' })).toBeTruthy();
    expect(screen.queryByTestId('filtered-to')).toBeNull();
    await waitFor(() => expect(urls).toHaveLength(1));
    status = 503;
    const box = screen.getByRole('searchbox');
    for (const t of ['s', 'so', 'sod']) fireEvent.change(box, { target: { value: t } });
    // Quick typing sends one request, for the last text only.
    await screen.findByText('The mod platform is having problems (HTTP 503). Try again later.');
    expect(urls).toHaveLength(2);
    expect(new URL(urls[1]).searchParams.get('query')).toBe('sod');
    expect(screen.getByText('No mods matched. Try a different query.')).toBeTruthy();
  });
});
