import { fireEvent, render, screen, within } from '@testing-library/react';
import { describe, expect, test, vi } from 'vitest';

vi.mock('../../../config', () => ({ MODRINTH_SITE_BASE: 'https://site.test', PANEL_BASE_URL: 'https://panel.test' }));
const opened: string[] = [];
vi.mock('../../../bridge', () => ({ openExternal: (u: string) => opened.push(u) }));

import { nameInitials } from '../../library/format';
import type { InstalledPack } from '../../library/store/types';
import { filterPacks } from '../store/library';
import { MyModpacksView, librarySummary } from './MyModpacksView';

const pack = (id: string, over: Partial<InstalledPack> = {}): InstalledPack => ({
  id, slug: id, name: `Pack ${id}`, author: 'someone', description: '', version: '1.0', iconUrl: null,
  installedAt: new Date().toISOString(), lastPlayedAt: null, sizeBytes: 0, ...over,
});

const three = [
  pack('a', { name: 'Create Above', author: 'Zed', sizeBytes: 1024 ** 3 }),
  pack('b', { name: 'Vanilla Plus', description: 'Light QoL', version: '2.5-fabric' }),
  pack('c', { name: '[Fabric] Better MC', author: 'Luna' }),
];

function view(packs: InstalledPack[], query: string, downloadsInProgress = 0) {
  const handlers = { onOpen: vi.fn(), onPlay: vi.fn(), onRemove: vi.fn(), onGoToBrowse: vi.fn() };
  const r = render(<MyModpacksView packs={packs} query={query} downloadsInProgress={downloadsInProgress} {...handlers} />);
  return { ...r, ...handlers };
}

describe('library filter and header', () => {
  test.each([
    ['blanks keep every pack', '   ', ['a', 'b', 'c']],
    ['an author only', 'LUNA', ['c']],
    ['a description word', 'qol', ['b']],
    ['a version', '2.5-fab', ['b']],
    ['across fields joined by a blank', 'above zed', ['a']],
    ['nothing', 'zzz', []],
  ])('%s', (_why, q, ids) => {
    expect(filterPacks(three, q).map((p) => p.id)).toEqual(ids);
  });

  test('counts and size ignore the filter; a search matching none shows "No matches" and no banner', () => {
    view(three, 'zzz', 2);
    expect(screen.getByTestId('library-summary').textContent).toBe('3 installed · 1.0 GB total · 2 downloading');
    expect(screen.getByText('No matches')).toBeTruthy();
    expect(screen.queryByTestId('host-banner')).toBeNull();
    expect(librarySummary(three, 0)).toBe('3 installed · 1.0 GB total');
  });

  test.each<[string, (number | null)[], string]>([
    ['every size known', [1024 ** 2, 512 * 1024], '2 installed · 1.5 MB total'],
    ['no size known reads a dash, never 0 B', [null, null], '2 installed · — total'],
    ['an unknown size makes the total a lower bound', [1024 ** 2, null], '2 installed · 1.0 MB+ total'],
  ])('the header total: %s', (_why, sizes, line) => {
    const packs = sizes.map((sizeBytes, i) => pack(`s${i}`, { sizeBytes }));
    expect(librarySummary(packs, 0)).toBe(line);
    const { unmount } = view(packs, '');
    expect(screen.getAllByTestId('pack-size').map((e) => e.textContent)).toEqual(sizes.map((n) => (n === null ? '—' : expect.stringMatching(/^\d/))));
    unmount();
  });

  test('the banner names the filtered list\'s first pack; cards use the initials rule and link to the encoded page', () => {
    const { onPlay, onRemove, onOpen, unmount } = view([...three, pack('d', { name: 'Solo', slug: 'we ird/slug' })], 'a');
    expect(within(screen.getByTestId('host-banner')).getByText('Create Above')).toBeTruthy();
    const card = screen.getAllByTestId('pack-card').find((c) => c.dataset.pack === 'c')!;
    expect(card.textContent).toContain('FB');
    expect(card.textContent).toContain('0 B');
    fireEvent.click(within(card).getByRole('button', { name: 'Play' }));
    fireEvent.click(within(card).getByRole('button', { name: 'Remove' }));
    fireEvent.click(within(card).getByRole('button', { name: '[Fabric] Better MC' }));
    expect(onPlay.mock.calls[0][0].id).toBe('c');
    expect(onRemove).toHaveBeenCalledWith('c');
    expect(onOpen).toHaveBeenCalledWith('c');
    const solo = screen.getAllByTestId('pack-card').find((c) => c.dataset.pack === 'd');
    expect(solo).toBeUndefined();
    unmount();
    view([pack('d', { name: 'Solo', slug: 'we ird/slug' })], '');
    fireEvent.click(screen.getByRole('button', { name: 'Open on Modrinth' }));
    expect(opened.at(-1)).toBe('https://site.test/modpack/we%20ird%2Fslug');
    fireEvent.click(screen.getByRole('button', { name: 'Host a server' }));
    expect(opened.at(-1)).toBe('https://panel.test/minecraft-modpack-hosting');
  });

  test.each([
    [0, 'Your library will live here.'],
    [1, 'Your library will live here. 1 download already in progress.'],
    [3, 'Your library will live here. 3 downloads already in progress.'],
  ])('the empty state with %i downloads running', (n, ending) => {
    view([], 'anything', n);
    expect(screen.getByTestId('library-empty-text').textContent!.endsWith(ending)).toBe(true);
    expect(screen.queryByTestId('library-summary')).toBeNull();
  });
});

describe('shared texts', () => {
  test.each([
    ['Solo', 'S'],
    ['[Fabric] Better MC', 'FB'],
    ['  all  the mods ', 'AT'],
    ['', ''],
  ])('initials of %j', (name, initials) => {
    expect(nameInitials(name)).toBe(initials);
  });
});
