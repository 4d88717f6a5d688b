import { useCallback } from 'react';
import { isDesktopApp, type McProfile } from '../../../bridge';
import type { ConfirmOptions } from '../../confirm/store/confirm';
import { liveSessionOf, type useGameSessionStore } from '../../game/store/gameSession';
import type { useLibraryStore } from '../../library/store/library';
import type { InstalledPack, PackRecord } from '../../library/store/types';
import type { Preferences, TabId } from '../../preferences/store/preferences';
import { buildLaunchOptions, downloadsInProgress, installStatusFor, type InstallStatus } from './shellLogic';

type Library = ReturnType<typeof useLibraryStore>;
type Game = ReturnType<typeof useGameSessionStore>;

interface Toasts {
  success(title: string, body?: string): void;
  error(title: string, body?: string): void;
  info(title: string, body?: string): void;
}

export interface LibraryWiringInput {
  library: Library;
  game: Game;
  toasts: Toasts;
  confirm: (options: ConfirmOptions) => Promise<boolean>;
  prefs: Pick<Preferences, 'ramMb' | 'javaPath'>;
  setActive: (tab: TabId) => void;
  /** The runtime probe's answer: true or false once known, null while unknown or failed. */
  javaFound: boolean | null;
  mcProfile: Pick<McProfile, 'name'> | null;
}

/** The shell's glue between the views and the library and game session stores. */
export function useLibraryWiring({ library, game, toasts, confirm, prefs, setActive, javaFound, mcProfile }: LibraryWiringInput) {
  const { installed, downloads } = library;

  /** Queues a pack from any install button: search hits, Discover cards and the project drawer. */
  const installPack = useCallback((pack: PackRecord) => {
    const { already } = library.enqueueInstall(pack);
    if (already) toasts.info('Already in library', pack.name);
    else toasts.success('Install started', pack.name);
  }, [library, toasts]);

  const installStatusById = useCallback((id: string): InstallStatus => installStatusFor({ id }, downloads, installed), [downloads, installed]);
  const installStatusBySlug = useCallback((slug: string | null): InstallStatus =>
    installStatusFor(slug ? { slug } : null, downloads, installed), [downloads, installed]);

  const onRemovePack = useCallback(async (id: string) => {
    const pack = installed.find((p) => p.id === id);
    if (!pack) return;
    const yes = await confirm({
      title: `Remove ${pack.name}?`,
      body: 'This removes the pack from your library. You can reinstall it any time from Browse.',
      confirmLabel: 'Remove',
      tone: 'danger',
    });
    if (!yes) return;
    library.removePack(id);
    toasts.success('Removed', pack.name);
  }, [installed, confirm, library, toasts]);

  const onCancelDownload = useCallback(async (jobId: string) => {
    const job = downloads.find((j) => j.id === jobId);
    if (!job) return;
    if (job.state === 'done' || job.state === 'error') {
      library.cancelDownload(jobId);
      return;
    }
    const yes = await confirm({
      title: 'Cancel this download?',
      body: `Stop downloading ${job.name}?`,
      confirmLabel: 'Stop download',
      tone: 'danger',
    });
    if (!yes) return;
    library.cancelDownload(jobId);
    toasts.info('Download cancelled', job.name);
  }, [downloads, confirm, library, toasts]);

  const onPlay = useCallback((pack: InstalledPack) => {
    if (!isDesktopApp()) {
      toasts.info('Web preview', 'Launch only works in the desktop app.');
      library.markPlayed(pack.id);
      return;
    }
    if (javaFound === false) {
      toasts.error('Java not detected', 'Open Settings to choose a Java install.');
      setActive('settings');
      return;
    }
    if (!pack.instancePath) {
      toasts.error('Instance missing', 'Re-install the pack to rebuild its instance folder.');
      return;
    }
    // One game per instance folder: the back end refuses a second one too.
    if (liveSessionOf(game.live, pack.id)) {
      toasts.info('Already running', `${pack.name} is already running.`);
      return;
    }
    library.markPlayed(pack.id);
    void game.launch(buildLaunchOptions({ pack: { id: pack.id, instancePath: pack.instancePath }, prefs, mcProfile, now: Date.now() }));
  }, [toasts, library, javaFound, setActive, game, prefs, mcProfile]);

  /** The pack's game, starting or running, and Stop for it. */
  const runningOf = useCallback((packId: string) => liveSessionOf(game.live, packId) ?? null, [game.live]);
  const onStop = useCallback((packId: string) => {
    const live = liveSessionOf(game.live, packId);
    if (live) void game.kill(live.sessionId);
  }, [game]);

  return {
    installPack,
    runningOf,
    onStop,
    installStatusById,
    installStatusBySlug,
    onRemovePack,
    onCancelDownload,
    onPlay,
    downloadsInProgress: downloadsInProgress(downloads),
    installedCount: installed.length,
  };
}
