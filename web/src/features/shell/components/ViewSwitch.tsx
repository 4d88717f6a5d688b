import type { TabId } from '../../preferences/store/preferences';
import type { Preferences } from '../../preferences/store/preferences';
import type { LauncherSessionApi } from './AppShell';
import type { ServerSummary } from '../../session/api/panelClient';
import { TABS } from '../store/tabs';
import { BrowseView } from '../../catalogue/browse/BrowseView';
import { DiscoverView } from '../../catalogue/discover/DiscoverView';
import type { HeroTarget } from '../../catalogue/discover/slides';
import { cardToPackRecord, hitToPackRecord, type CatalogueInstall } from '../../catalogue/shellWiring';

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
  catalogueInstall: CatalogueInstall;
  onOpenPack: (hit: { slug: string; author: string }) => void;
  onOpenPackBySlug: (slug: string) => void;
  isFavorite: (projectId: string) => boolean;
  toggleFavorite: (projectId: string) => void;
  onHeroCta: (target: HeroTarget) => void;
  confirmFromEditor: (opts: { title: string; body?: string; confirmLabel?: string; cancelLabel?: string; tone?: string }) => Promise<boolean>;
}

/**
 * Hosts the view of the active tab. Each tab's view lands with its own work; until then the
 * tab shows an empty main area.
 */
export function ViewSwitch(props: ViewSwitchProps) {
  const { active, query, catalogueInstall: install } = props;
  const label = TABS.find((t) => t.id === active)?.label ?? active;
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
  }
  return <section data-testid="view" data-view={active} aria-label={label} className="min-h-[40vh]">{view}</section>;
}
