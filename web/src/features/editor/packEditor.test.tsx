import { render, screen, waitFor } from '@testing-library/react';
import { describe, expect, test, vi } from 'vitest';

vi.mock('../../config', () => ({ MODRINTH_API_BASE: 'https://api.test/v2', MODRINTH_SITE_BASE: 'https://site.test' }));

const bridge = vi.hoisted(() => ({ readInstanceManifest: vi.fn() }));
vi.mock('../../bridge', async (importActual) => ({
  ...(await importActual<typeof import('../../bridge')>()),
  isDesktopApp: () => true,
  readInstanceManifest: bridge.readInstanceManifest,
}));

import type { InstalledPack } from '../library/store/types';
import { PackEditor } from './components/PackEditor';

const pack: InstalledPack = {
  id: 'p', slug: 'p', name: 'Pack', author: 'a', description: '', version: '1', iconUrl: null,
  installedAt: '2024-01-01T00:00:00Z', lastPlayedAt: null, sizeBytes: 0, loader: 'fabric 0.15.11', minecraftVersion: '1.20.1',
};
const manifest = {
  packName: 'Pack', minecraftVersion: '1.20.1', loader: 'fabric 0.15.11',
  mods: [{ path: 'mods/local.jar', fileName: 'local.jar', sizeBytes: 10, url: null, modrinthProjectId: null, modrinthVersionId: null }],
};

describe('PackEditor errors', () => {
  const props = { probe: null, onBack: () => {}, onToast: () => {}, confirm: async () => false };

  test('a pack whose instance path arrives later loses the "no path" error and shows its mods', async () => {
    bridge.readInstanceManifest.mockResolvedValue(manifest);
    const { rerender } = render(<PackEditor pack={pack} {...props} />);
    expect(screen.getByRole('alert').textContent).toMatch(/No instance path on disk/);
    rerender(<PackEditor pack={{ ...pack, instancePath: '/i/Pack' }} {...props} />);
    await screen.findByText('local.jar');
    expect(screen.queryByRole('alert')).toBeNull();
    expect(bridge.readInstanceManifest).toHaveBeenCalledWith('/i/Pack');
  });

  test('a failed read shows its error; a read of another path that succeeds clears it', async () => {
    bridge.readInstanceManifest.mockResolvedValueOnce(null).mockResolvedValueOnce(manifest);
    const { rerender } = render(<PackEditor pack={{ ...pack, instancePath: '/i/Gone' }} {...props} />);
    await waitFor(() => expect(screen.getByRole('alert').textContent).toMatch(/Couldn't read the instance manifest/));
    rerender(<PackEditor pack={{ ...pack, instancePath: '/i/Pack' }} {...props} />);
    await screen.findByText('local.jar');
    expect(screen.queryByRole('alert')).toBeNull();
  });
});
