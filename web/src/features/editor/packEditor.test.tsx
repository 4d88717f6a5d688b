import { fireEvent, render, screen, waitFor } from '@testing-library/react';
import { beforeEach, describe, expect, test, vi } from 'vitest';

vi.mock('../../config', () => ({ MODRINTH_API_BASE: 'https://api.test/v2', MODRINTH_SITE_BASE: 'https://site.test' }));

const bridge = vi.hoisted(() => ({ readInstanceManifest: vi.fn(), removeModFromInstance: vi.fn() }));
vi.mock('../../bridge', async (importActual) => ({
  ...(await importActual<typeof import('../../bridge')>()),
  isDesktopApp: () => true,
  readInstanceManifest: bridge.readInstanceManifest,
  removeModFromInstance: bridge.removeModFromInstance,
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

describe('PackEditor while an install or update holds the folder', () => {
  const props = { probe: null, onBack: () => {}, onToast: () => {} };
  const held = { ...pack, instancePath: '/i/Pack' };
  const HELD = 'Instance "Pack" is being installed or updated — add or remove mods once that has finished.';
  beforeEach(() => {
    bridge.readInstanceManifest.mockReset();
    bridge.removeModFromInstance.mockReset();
  });

  test('a running install is said up front and turns add and remove off; its end re-reads the mods and turns them on', async () => {
    bridge.readInstanceManifest.mockResolvedValue(manifest);
    const { rerender } = render(<PackEditor pack={held} {...props} confirm={async () => true} installRunning />);
    await screen.findByText('local.jar');
    expect(screen.getByTestId('editor-install-running').textContent).toBe('"Pack" is being installed or updated — add or remove mods once that has finished.');
    expect((screen.getByRole('button', { name: 'Add mod' }) as HTMLButtonElement).disabled).toBe(true);
    expect((screen.getByRole('button', { name: 'Remove mod' }) as HTMLButtonElement).disabled).toBe(true);
    expect(bridge.readInstanceManifest).toHaveBeenCalledTimes(1);

    rerender(<PackEditor pack={held} {...props} confirm={async () => true} installRunning={false} />);
    await waitFor(() => expect(bridge.readInstanceManifest).toHaveBeenCalledTimes(2));
    expect(screen.queryByTestId('editor-install-running')).toBeNull();
    expect((screen.getByRole('button', { name: 'Add mod' }) as HTMLButtonElement).disabled).toBe(false);
    expect((screen.getByRole('button', { name: 'Remove mod' }) as HTMLButtonElement).disabled).toBe(false);
  });

  test('a remove the back end refuses shows its text in the view, not only in a passing toast', async () => {
    bridge.readInstanceManifest.mockResolvedValue(manifest);
    bridge.removeModFromInstance.mockRejectedValue(HELD);
    const toasts: string[] = [];
    render(<PackEditor pack={held} {...props} onToast={(title, body) => toasts.push(`${title}: ${body}`)} confirm={async () => true} />);
    fireEvent.click(await screen.findByRole('button', { name: 'Remove mod' }));
    await waitFor(() => expect(screen.getByTestId('editor-edit-error').textContent).toBe(HELD));
    expect(toasts).toEqual([`Remove failed: ${HELD}`]);
    expect(screen.getByText('local.jar')).toBeTruthy();
  });
});
