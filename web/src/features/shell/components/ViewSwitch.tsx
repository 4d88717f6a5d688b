import type { TabId } from '../../preferences/store/preferences';
import type { Preferences } from '../../preferences/store/preferences';
import type { LauncherSessionApi } from './AppShell';
import type { ServerSummary } from '../../session/api/panelClient';
import { TABS } from '../store/tabs';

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
  confirmFromEditor: (opts: { title: string; body?: string; confirmLabel?: string; cancelLabel?: string; tone?: string }) => Promise<boolean>;
}

/**
 * Hosts the view of the active tab. Each tab's view lands with its own work; until then the
 * tab shows an empty main area.
 */
export function ViewSwitch({ active }: ViewSwitchProps) {
  const label = TABS.find((t) => t.id === active)?.label ?? active;
  return <section data-testid="view" data-view={active} aria-label={label} className="min-h-[40vh]" />;
}
