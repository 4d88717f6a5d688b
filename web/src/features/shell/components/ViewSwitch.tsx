import { Suspense } from 'react';
import type { TabId } from '../../preferences/store/preferences';
import type { Preferences } from '../../preferences/store/preferences';
import type { LauncherSessionApi } from './AppShell';
import type { ServerSummary } from '../../session/api/panelClient';
import { TABS } from '../store/tabs';
import type { RuntimeProbeApi } from '../../settings/store/runtimeProbe';
import type { MinecraftAccountApi } from '../../profile/store/minecraftAccount';
import { Newspaper } from 'lucide-react';
import { isDesktopApp } from '../../../bridge';
import type { useLibraryStore } from '../../library/store/library';
import type { useLibraryWiring } from '../store/useLibraryWiring';
import { DiscoverView } from '../../catalogue/discover/DiscoverView';
import type { HeroTarget } from '../../catalogue/discover/slides';
import { cardToPackRecord, hitToPackRecord, type CatalogueInstall } from '../../catalogue/shellWiring';
import type { CreateVanillaInput } from '../../editor/components/EditorView';
import { ViewBoundary } from './ViewBoundary';
import { lazyView } from './lazyView';

// Discover, the first tab, comes with the entry bundle; every other view is fetched the first
// time it is opened, so start-up reads, compiles and runs only what the first screen needs.
// A view whose code did not arrive is asked for again by its "Try again".
const BrowseView = lazyView(() => import('../../catalogue/browse/BrowseView').then((m) => m.BrowseView));
const ServersView = lazyView(() => import('../../servers/components/ServersView').then((m) => m.ServersView));
const ProfileView = lazyView(() => import('../../profile/components/ProfileView').then((m) => m.ProfileView));
const SettingsView = lazyView(() => import('../../settings/components/SettingsView').then((m) => m.SettingsView));
const MyModpacksView = lazyView(() => import('../../modpacks/components/MyModpacksView').then((m) => m.MyModpacksView));
const DownloadsView = lazyView(() => import('../../library/components/DownloadsView').then((m) => m.DownloadsView));
const EditorView = lazyView(() => import('../../editor/components/EditorView').then((m) => m.EditorView));
const PlaceholderView = lazyView(() => import('../../modpacks/components/PlaceholderView').then((m) => m.PlaceholderView));

/** Shown in the view's place while its code arrives (from memory: a moment at most). */
function ViewLoading() {
  return <div data-testid="view-loading" aria-busy="true" className="min-h-[40vh]" />;
}

export interface ViewSwitchProps {
  active: TabId;
  query: string;
  launcher: LauncherSessionApi;
  servers: ServerSummary[];
  /** The time of the panel's last answer while a later refresh failed, else null. */
  asOf: string | null;
  launcherToken: string | null;
  downloadsInProgress: number;
  prefs: Preferences;
  updatePref: <K extends keyof Preferences>(field: K, value: Preferences[K]) => void;
  resetPrefs: () => void;
  setActive: (tab: TabId) => void;
  onClearSession: () => void;
  onCopiedToast: (title: string, body?: string) => void;
  onEditorToast: (title: string, body: string, tone: string) => void;
  runtime: RuntimeProbeApi;
  mcAuth: MinecraftAccountApi;
  onOpenMcAuth: () => void;
  openAgentForServer: (server: ServerSummary) => void;
  library: ReturnType<typeof useLibraryStore>;
  libraryWiring: ReturnType<typeof useLibraryWiring>;
  catalogueInstall: CatalogueInstall;
  onOpenPack: (hit: { slug: string; author: string }) => void;
  onOpenPackBySlug: (slug: string) => void;
  isFavorite: (projectId: string) => boolean;
  toggleFavorite: (projectId: string) => void;
  onHeroCta: (target: HeroTarget) => void;
  /** Desktop app only. */
  onCreateVanilla?: (input: CreateVanillaInput) => Promise<unknown>;
  confirmFromEditor: (opts: { title: string; body?: string; confirmLabel?: string; cancelLabel?: string; tone?: string }) => Promise<boolean>;
}

/**
 * Hosts the view of the active tab. Each tab's view lands with its own work; until then the
 * tab shows an empty main area.
 */
export function ViewSwitch(props: ViewSwitchProps) {
  const { active, query, launcher, catalogueInstall: install, library, libraryWiring: lw, setActive } = props;
  const accountUnknown = launcher.panelUnreachable && launcher.source === 'api';
  const label = TABS.find((t) => t.id === active)?.label ?? active;
  const goToBrowse = () => setActive('browse');
  let view: React.ReactNode = null;
  if (active === 'discover') {
    view = (
      <DiscoverView query={query} onOpen={props.onOpenPack} onOpenBySlug={props.onOpenPackBySlug}
        onInstall={(card) => { const pack = cardToPackRecord(card); if (pack) install.installPack(pack); }}
        resolveStatus={install.installStatusById} onHeroCta={props.onHeroCta} onViewAll={() => props.setActive('browse')} />
    );
  } else if (active === 'browse') {
    view = (
      <BrowseView query={query} onOpen={props.onOpenPackBySlug} onInstall={(hit) => install.installPack(hitToPackRecord(hit))}
        resolveStatus={install.installStatusById} isFavorite={props.isFavorite} onToggleFavorite={props.toggleFavorite} />
    );
  } else if (active === 'servers') {
    view = (
      <ServersView servers={props.servers} query={query} refreshing={launcher.refreshing} onRefresh={() => void launcher.refresh()}
        accountUnknown={accountUnknown} asOf={props.asOf} staleCause={launcher.staleCause} onCopiedToast={props.onCopiedToast} launcherToken={props.launcherToken} onRunAgent={props.openAgentForServer} />
    );
  } else if (active === 'profile') {
    const overview = launcher.overview;
    view = overview ? (
      <ProfileView session={overview.session} subscription={overview.subscription} servers={overview.servers}
        source={launcher.source} refreshing={launcher.refreshing} onRefresh={() => void launcher.refresh()}
        accountUnknown={accountUnknown} asOf={props.asOf} staleCause={launcher.staleCause} onSignOut={launcher.signOut} mcProfile={props.mcAuth.profile} onLinkMinecraft={props.onOpenMcAuth}
        onUnlinkMinecraft={() => void props.mcAuth.signOut()} />
    ) : <p className="text-sm text-ink-200">Sign in to view your account.</p>;
  } else if (active === 'settings') {
    view = (
      <SettingsView prefs={props.prefs} onChange={props.updatePref} onResetPrefs={props.resetPrefs}
        onClearSession={props.onClearSession} runtime={props.runtime}
        onFolderError={(text) => props.onEditorToast('Folder did not open', text, 'error')} />
    );
  } else if (active === 'modpacks' || active === 'installed') {
    view = (
      <MyModpacksView packs={library.installed} query={query} downloadsInProgress={lw.downloadsInProgress}
        onOpen={props.onOpenPackBySlug} onPlay={lw.onPlay} onRemove={(id) => void lw.onRemovePack(id)} onGoToBrowse={goToBrowse}
        runningOf={lw.runningOf} onStop={lw.onStop} />
    );
  } else if (active === 'downloads') {
    view = (
      <DownloadsView jobs={library.downloads} onCancel={(id) => void lw.onCancelDownload(id)} onClearCompleted={library.clearCompletedDownloads}
        onOpen={props.onOpenPackBySlug} onGoToBrowse={goToBrowse} showSizes={!isDesktopApp()} />
    );
  } else if (active === 'editor') {
    view = (
      <EditorView installed={library.installed} downloads={library.downloads} onGoToBrowse={goToBrowse} confirm={props.confirmFromEditor}
        onToast={props.onEditorToast} onCreateVanilla={props.onCreateVanilla} />
    );
  } else if (active === 'news') {
    view = (
      <PlaceholderView eyebrow="Updates" title="News" icon={<Newspaper className="h-6 w-6" aria-hidden />}
        description="Patch notes and Tarnwicking status updates will surface here. For now, the Discover sidebar pulls Modrinth's freshest releases." />
    );
  }
  return (
    <section data-testid="view" data-view={active} aria-label={label} className="min-h-[40vh]">
      <ViewBoundary label={label}>
        <Suspense fallback={<ViewLoading />}>{view}</Suspense>
      </ViewBoundary>
    </section>
  );
}
