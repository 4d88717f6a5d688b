import type { TabId } from '../../preferences/store/preferences';
import type { Preferences } from '../../preferences/store/preferences';
import type { LauncherSessionApi } from './AppShell';
import type { ServerSummary } from '../../session/api/panelClient';
import { TABS } from '../store/tabs';
import type { RuntimeProbeApi } from '../../settings/store/runtimeProbe';
import type { MinecraftAccountApi } from '../../profile/store/minecraftAccount';
import { SettingsView } from '../../settings/components/SettingsView';
import { ProfileView } from '../../profile/components/ProfileView';
import { ServersView } from '../../servers/components/ServersView';

export interface ViewSwitchProps {
  active: TabId;
  query: string;
  launcher: LauncherSessionApi;
  servers: ServerSummary[];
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
  confirmFromEditor: (opts: { title: string; body?: string; confirmLabel?: string; cancelLabel?: string; tone?: string }) => Promise<boolean>;
}

/**
 * Hosts the view of the active tab. Each tab's view lands with its own work; until then the
 * tab shows an empty main area.
 */
export function ViewSwitch(props: ViewSwitchProps) {
  const label = TABS.find((t) => t.id === props.active)?.label ?? props.active;
  return (
    <section data-testid="view" data-view={props.active} aria-label={label} className="min-h-[40vh]">
      <ActiveView {...props} />
    </section>
  );
}

function ActiveView(props: ViewSwitchProps) {
  const { active, launcher } = props;
  if (active === 'servers') {
    return (
      <ServersView
        servers={props.servers}
        query={props.query}
        refreshing={launcher.refreshing}
        onRefresh={() => void launcher.refresh()}
        onCopiedToast={props.onCopiedToast}
        launcherToken={props.launcherToken}
        onRunAgent={props.openAgentForServer}
      />
    );
  }
  if (active === 'profile') {
    const overview = launcher.overview;
    if (!overview) return <p className="text-sm text-ink-200">Sign in to view your account.</p>;
    return (
      <ProfileView
        session={overview.session}
        subscription={overview.subscription}
        servers={overview.servers}
        source={launcher.source}
        refreshing={launcher.refreshing}
        onRefresh={() => void launcher.refresh()}
        onSignOut={launcher.signOut}
        mcProfile={props.mcAuth.profile}
        onLinkMinecraft={props.onOpenMcAuth}
        onUnlinkMinecraft={() => void props.mcAuth.signOut()}
      />
    );
  }
  if (active === 'settings') {
    return (
      <SettingsView
        prefs={props.prefs}
        onChange={props.updatePref}
        onResetPrefs={props.resetPrefs}
        onClearSession={props.onClearSession}
        runtime={props.runtime}
      />
    );
  }
  return null;
}
