import { useCallback } from 'react';
import { createVanillaInstance, errorText, isDesktopApp } from '../../../bridge';
import type { InstalledPack } from '../../library/store/types';
import type { TabId } from '../../preferences/store/preferences';
import type { CreateVanillaInput } from '../components/EditorView';
import { createdInstanceEntry } from './editorModel';

interface Deps {
  registerInstalled: (pack: InstalledPack) => void;
  toasts: { success(title: string, body?: string): void; error(title: string, body?: string): void };
  setActive: (tab: TabId) => void;
}

/**
 * The shell's handler behind the editor's new-instance dialog; undefined in the web preview.
 * It reports both outcomes itself and never rejects, so the dialog closes either way.
 */
export function useCreateVanilla({ registerInstalled, toasts, setActive }: Deps) {
  const create = useCallback(async (input: CreateVanillaInput) => {
    try {
      // No loader version: the back end picks the newest stable one.
      const report = await createVanillaInstance({ name: input.name, mcVersion: input.mcVersion, loader: input.loader });
      const entry = createdInstanceEntry(input, report, Date.now());
      registerInstalled(entry);
      toasts.success('Instance created', entry.name);
      setActive('modpacks');
    } catch (e) {
      toasts.error('Create failed', errorText(e));
    }
  }, [registerInstalled, toasts, setActive]);
  return isDesktopApp() ? create : undefined;
}
