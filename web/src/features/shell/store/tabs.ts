import type { LucideIcon } from 'lucide-react';
import {
  Boxes, CircleUserRound, Compass, Download, LayoutGrid, Library, Newspaper, PencilLine, Server, Settings,
} from 'lucide-react';
import type { TabId } from '../../preferences/store/preferences';

export interface TabDef {
  id: TabId;
  label: string;
  icon: LucideIcon;
  group: string | null;
}

/** The ten tabs in sidebar order, in their three groups. */
export const TABS: readonly TabDef[] = [
  { id: 'discover', label: 'Discover', icon: Compass, group: null },
  { id: 'modpacks', label: 'My Modpacks', icon: Boxes, group: null },
  { id: 'servers', label: 'Servers', icon: Server, group: null },
  { id: 'browse', label: 'Browse', icon: LayoutGrid, group: null },
  { id: 'editor', label: 'Editor', icon: PencilLine, group: null },
  { id: 'news', label: 'News', icon: Newspaper, group: null },
  { id: 'installed', label: 'Installed', icon: Library, group: 'Library' },
  { id: 'downloads', label: 'Downloads', icon: Download, group: 'Library' },
  { id: 'profile', label: 'Profile', icon: CircleUserRound, group: 'Account' },
  { id: 'settings', label: 'Settings', icon: Settings, group: 'Account' },
];

export const TAB_GROUPS: readonly (string | null)[] = [null, 'Library', 'Account'];
