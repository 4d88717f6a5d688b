import { useCallback, useEffect, useRef, useState } from 'react';
import { AnimatePresence, motion } from 'motion/react';
import { TriangleAlert } from 'lucide-react';
import { Backdrop } from '../../../components/ui/Backdrop';
import { useConfirmStore } from '../../confirm/store/confirm';
import { ConfirmDialog } from '../../confirm/components/ConfirmDialog';
import { GameConsole } from '../../game/components/GameConsole';
import { useGameSessionStore } from '../../game/store/gameSession';
import { useLibraryStore } from '../../library/store/library';
import { useAccentIntensity } from '../../preferences/store/accent';
import { usePreferencesStore, type TabId } from '../../preferences/store/preferences';
import { LoginScreen } from '../../session/components/LoginScreen';
import { launcherTokenOf, staleSince, useLauncherSessionStore } from '../../session/store/sessionStore';
import { asOfTime } from '../../session/store/asOf';
import { useToastStore } from '../../toasts/store/toasts';
import { ToastStack } from '../../toasts/components/ToastStack';
import { activeServerOf, computeBadges, initialTab, userChip } from '../store/shellLogic';
import { useLibraryWiring } from '../store/useLibraryWiring';
import { useScopedState, useSessionScope } from '../store/sessionScope';
import { useSearchShortcuts } from '../store/useSearchShortcuts';
import { EditorTermsGate } from './EditorTermsGate';
import { LoadingScreen } from './LoadingScreen';
import { Sidebar } from './Sidebar';
import { TopBar } from './TopBar';
import { ViewSwitch } from './ViewSwitch';
import { useRuntimeProbe } from '../../settings/store/runtimeProbe';
import { useMinecraftAccountStore } from '../../profile/store/minecraftAccount';
import { MinecraftAccountDialog } from '../../profile/components/MinecraftAccountDialog';
import { useFixAgentRun } from '../../agent/store/fixAgentRun';
import { FixAgentDrawer } from '../../agent/components/FixAgentDrawer';
import type { ServerSummary } from '../../session/api/panelClient';
import { ProjectDrawer } from '../../catalogue/drawer/ProjectDrawer';
import { useFavoritesStore } from '../../catalogue/store/favorites';
import { heroCtaHandler, useProjectDrawerState, type CatalogueInstall } from '../../catalogue/shellWiring';
import { useCreateVanilla } from '../../editor/lib/createVanilla';
import { restoredTab, type RestoreNotice } from '../store/restore';
import { RestoredBanner } from './RestoredBanner';

export type LauncherSessionApi = ReturnType<typeof useLauncherSessionStore>;

/**
 * The root of the interface: the stores, the screen choice, the frame and the overlays.
 * `restored` is set when the desktop shell brought the page back after its web process ended.
 */
export function AppShell({ restored = null }: { restored?: RestoreNotice | null } = {}) {
  // Created once each, in this order.
  const launcher = useLauncherSessionStore();
  const { prefs, update: updatePref, reset: resetPrefs } = usePreferencesStore();
  const library = useLibraryStore();
  const toasts = useToastStore();
  const { prompt, confirm, answer } = useConfirmStore();
  // The host probes and the account cache are asked once the application itself shows.
  const signedIn = launcher.status === 'signed-in';
  const runtime = useRuntimeProbe(prefs.javaPath, signedIn);
  const mcAuth = useMinecraftAccountStore(signedIn, restored !== null);
  const game = useGameSessionStore();
  const favorites = useFavoritesStore();
  const drawer = useProjectDrawerState();
  const launcherToken = launcherTokenOf(launcher);
  const agent = useFixAgentRun(launcherToken);

  // What the shell holds for one session (search text, overlays) lives under this scope: it
  // starts afresh after a sign-out, as if the shell had been created anew.
  const scope = useSessionScope(launcher.status === 'signed-in');
  // A restored window reopens the tab it showed; a later session starts as a fresh one would.
  const [restoredStart] = useState(() => (restored ? restoredTab(prefs) : null));
  const [active, setActive] = useScopedState<TabId>(scope, scope === 0 && restoredStart ? restoredStart : initialTab(prefs));
  const [restoreNotice, setRestoreNotice] = useState(restored);
  const [query, setQuery] = useScopedState(scope, '');
  const [termsOpen, setTermsOpen] = useScopedState(scope, false);
  const [waitingTab, setWaitingTab] = useScopedState<TabId | null>(scope, null);
  const searchInputRef = useRef<HTMLInputElement>(null);
  const [mcAuthOpen, setMcAuthOpen] = useScopedState(scope, false);
  const [agentOpen, setAgentOpen] = useScopedState(scope, false);
  const [agentServer, setAgentServer] = useScopedState<ServerSummary | null>(scope, null);
  const libraryWiring = useLibraryWiring({
    library, game, toasts, confirm, prefs, setActive, javaFound: runtime.java ? runtime.java.found : null, mcProfile: mcAuth.profile,
  });

  const onCreateVanilla = useCreateVanilla({ registerInstalled: library.registerInstalled, toasts, setActive });
  // The e-mail of a sign-in attempt, so a failed one finds it still typed; forgotten once in.
  const [typedEmail, setTypedEmail] = useState('');
  if (launcher.status === 'signed-in' && typedEmail !== '') setTypedEmail('');

  // The console, a sign-in of the game account still asking and the fix agent's last run
  // belong to the old session too; read through a ref so the reset runs once per new scope.
  const resetOverlays = useRef(() => {});
  resetOverlays.current = () => {
    game.closeConsole();
    if (mcAuth.phase.kind === 'starting' || mcAuth.phase.kind === 'polling') mcAuth.cancel();
    agent.reset();
  };
  const { clear: clearToasts } = toasts;
  const { close: closeDrawer } = drawer;
  useEffect(() => {
    if (scope === 0) return;
    // Toasts, open overlays and an open question of the old session go with it; the question
    // counts as declined. Overlays kept in other hooks are closed here too.
    clearToasts();
    closeDrawer();
    answer(false);
    resetOverlays.current();
  }, [scope, clearToasts, closeDrawer, answer]);

  // Said once, when the application first shows: the stored list was kept, not replaced.
  const libraryNoticeShown = useRef(false);
  const { push: pushToast } = toasts;
  useEffect(() => {
    if (!signedIn || library.unreadable === null || libraryNoticeShown.current) return;
    libraryNoticeShown.current = true;
    pushToast({
      title: 'The library could not be read',
      body: library.unreadable === ''
        ? 'Your stored list was left as it is; changes in this run are not saved.'
        : `Your stored list was kept aside under "${library.unreadable}"; nothing was overwritten.`,
      tone: 'error',
      ttlMs: 30_000,
    });
  }, [signedIn, library.unreadable, pushToast]);

  // An install or a new instance creates the instances folder: Settings asks again each time.
  const { refreshInstance } = runtime;
  const installedList = library.installed;
  const seenInstalled = useRef(installedList);
  useEffect(() => {
    if (seenInstalled.current === installedList) return;
    seenInstalled.current = installedList;
    if (signedIn) void refreshInstance();
  }, [installedList, signedIn, refreshInstance]);

  // Each view opens at its top, not at the offset the previous one was scrolled to: once
  // when the tab changes and again when the old view has gone and the new one mounts.
  const mainRef = useRef<HTMLElement>(null);
  const scrollToTop = useCallback(() => {
    if (mainRef.current) mainRef.current.scrollTop = 0;
  }, []);
  useEffect(scrollToTop, [active, scrollToTop]);

  useAccentIntensity(prefs.accentIntensity);
  useEffect(() => {
    updatePref('lastTab', active);
  }, [active, updatePref]);
  // A saved session the panel could not be reached for is asked about again when the user
  // turns to a view that needs the panel.
  const { retryPanel } = launcher;
  useEffect(() => {
    if (active === 'servers' || active === 'profile') void retryPanel();
  }, [active, retryPanel]);

  const onSidebarChange = useCallback((tab: TabId) => {
    if (tab === 'editor' && prefs.editorTosAcceptedAt === 0) {
      setWaitingTab('editor');
      setTermsOpen(true);
      return;
    }
    setActive(tab);
  }, [prefs.editorTosAcceptedAt, setActive, setTermsOpen, setWaitingTab]);

  const acceptTerms = () => {
    updatePref('editorTosAcceptedAt', Math.floor(Date.now() / 1000));
    setTermsOpen(false);
    if (waitingTab) setActive(waitingTab);
    setWaitingTab(null);
  };
  const declineTerms = () => {
    setTermsOpen(false);
    setWaitingTab(null);
  };

  const openMcAuth = () => {
    setMcAuthOpen(true);
    void mcAuth.signIn();
  };
  const closeMcAuth = () => {
    setMcAuthOpen(false);
    if (mcAuth.phase.kind === 'polling' || mcAuth.phase.kind === 'starting') mcAuth.cancel();
    mcAuth.dismissInterrupted();
  };
  const openAgentForServer = (server: ServerSummary) => {
    setAgentServer(server);
    setAgentOpen(true);
    agent.reset();
  };
  const closeAgent = () => {
    if (agent.state.kind === 'running') return;
    setAgentOpen(false);
    setAgentServer(null);
  };

  if (launcher.status === 'loading') return <LoadingScreen />;
  if (launcher.status === 'signed-out') {
    const signIn = (email: string, password: string) => {
      setTypedEmail(email);
      return launcher.signIn(email, password);
    };
    return <LoginScreen onSubmit={signIn} onPreview={launcher.signInPreview} error={launcher.error} initialEmail={typedEmail} />;
  }

  const servers = launcher.overview?.servers ?? [];
  const { installedCount, downloadsInProgress } = libraryWiring;
  const badges = computeBadges({ servers: servers.length, installed: installedCount, downloadsInProgress, favourites: favorites.ids.length });
  const catalogueInstall: CatalogueInstall = libraryWiring;
  // After a failed refresh the last answer stays on screen, dated by the time it came.
  const staleAt = staleSince(launcher);
  const asOf = staleAt !== null ? asOfTime(staleAt) : null;
  const chip = userChip({ mcProfile: mcAuth.profile, overview: launcher.overview, source: launcher.source, panelUnreachable: launcher.panelUnreachable, asOf });

  return (
    <div className="relative flex h-full overflow-hidden">
      <Backdrop />
      <Sidebar
        active={active}
        onChange={onSidebarChange}
        activeServer={activeServerOf(servers)}
        activeServerAsOf={asOf}
        onActiveServerClick={() => setActive('servers')}
        badges={badges}
      />
      <div className="flex min-w-0 flex-1 flex-col">
        <TopBar
          query={query}
          onQueryChange={setQuery}
          user={chip}
          staleCause={launcher.staleCause}
          onLogout={launcher.signOut}
          searchInputRef={searchInputRef}
          downloadCount={downloadsInProgress}
          onOpenDownloads={() => setActive('downloads')}
          onOpenSettings={() => setActive('settings')}
          onOpenAccount={() => setActive('profile')}
          onRetryAccount={() => void launcher.retryPanel()}
        />
        <SearchShortcuts inputRef={searchInputRef} />
        <main ref={mainRef} data-testid="main-area" className="scrollbar-ember flex-1 overflow-y-auto px-8 pt-6">
          {restoreNotice && <RestoredBanner notice={restoreNotice} onDismiss={() => setRestoreNotice(null)} />}
          {launcher.error && (
            <div role="alert" data-testid="session-banner" className="mb-4 flex items-center gap-2 rounded-xl border border-rose-500/30 bg-rose-500/10 px-4 py-3 text-[13px] text-rose-200">
              <TriangleAlert className="h-4 w-4 shrink-0" aria-hidden />
              {launcher.error}
            </div>
          )}
          <AnimatePresence mode="wait" initial={false} onExitComplete={scrollToTop}>
            <motion.div
              key={active}
              initial={{ opacity: 0, y: 6 }}
              animate={{ opacity: 1, y: 0 }}
              exit={{ opacity: 0, y: -6 }}
              transition={{ duration: 0.22, ease: 'easeOut' }}
            >
              <ViewSwitch
                active={active}
                query={query}
                launcher={launcher}
                servers={servers}
                asOf={asOf}
                launcherToken={launcherToken}
                downloadsInProgress={downloadsInProgress}
                prefs={prefs}
                updatePref={updatePref}
                resetPrefs={resetPrefs}
                setActive={setActive}
                onClearSession={launcher.signOut}
                onCopiedToast={(title, body) => toasts.success(title, body)}
                onEditorToast={(title, body, tone) =>
                  tone === 'error' ? toasts.error(title, body) : tone === 'success' ? toasts.success(title, body) : toasts.info(title, body)}
                confirmFromEditor={confirm}
                onCreateVanilla={onCreateVanilla}
                runtime={runtime}
                mcAuth={mcAuth}
                onOpenMcAuth={openMcAuth}
                openAgentForServer={openAgentForServer}
                library={library}
                libraryWiring={libraryWiring}
                catalogueInstall={catalogueInstall}
                onOpenPack={drawer.openPack}
                onOpenPackBySlug={drawer.openPackBySlug}
                isFavorite={favorites.has}
                toggleFavorite={favorites.toggle}
                onHeroCta={heroCtaHandler(setActive)}
              />
            </motion.div>
          </AnimatePresence>
          <div className="h-8" />
        </main>
      </div>
      <ProjectDrawer
        slug={drawer.slug}
        onClose={drawer.close}
        onInstall={catalogueInstall.installPack}
        installStatus={catalogueInstall.installStatusBySlug(drawer.slug)}
        authorHint={drawer.authorHint}
      />
      <FixAgentDrawer
        open={agentOpen}
        server={agentServer}
        state={agent.state}
        onClose={closeAgent}
        onRun={(goal) => {
          if (agentServer) void agent.start(agentServer.id, { goal });
        }}
        onCancel={agent.cancel}
        onReset={agent.reset}
      />
      <EditorTermsGate open={termsOpen} onAccept={acceptTerms} onDecline={declineTerms} />
      <ToastStack toasts={toasts.toasts} onDismiss={toasts.dismiss} onKeep={toasts.keep} />
      <ConfirmDialog prompt={prompt} onAnswer={answer} />
      <GameConsole
        open={game.consoleOpen}
        session={game.session}
        lines={game.lines}
        install={game.install}
        onClose={game.closeConsole}
        onKill={() => void game.kill()}
        onClear={game.clearLines}
      />
      <MinecraftAccountDialog
        open={mcAuthOpen || mcAuth.phase.kind === 'starting' || mcAuth.phase.kind === 'polling' || mcAuth.interrupted}
        phase={mcAuth.phase}
        interrupted={mcAuth.interrupted}
        onCancel={() => {
          mcAuth.cancel();
          setMcAuthOpen(false);
        }}
        onClose={closeMcAuth}
        onRetry={openMcAuth}
      />
    </div>
  );
}

// The shortcuts live only while the application screen is shown.
function SearchShortcuts({ inputRef }: { inputRef: React.RefObject<HTMLInputElement | null> }) {
  useSearchShortcuts(inputRef);
  return null;
}
