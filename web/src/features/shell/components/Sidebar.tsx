import { motion } from 'motion/react';
import { MessageCircle } from 'lucide-react';
import { openExternal } from '../../../bridge';
import { Logo } from '../../../components/ui/Logo';
import { mergeClasses } from '../../../components/ui/mergeClasses';
import { communityLinks } from '../../../config';
import type { TabId } from '../../preferences/store/preferences';
import type { ServerSummary } from '../../session/api/panelClient';
import { badgeText } from '../store/shellLogic';
import { TAB_GROUPS, TABS } from '../store/tabs';
import { ActiveServerCard } from './ActiveServerCard';
import { GitHubGlyph, TwitterGlyph, YouTubeGlyph } from './BrandGlyphs';

export interface SidebarProps {
  active: TabId;
  onChange: (tab: TabId) => void;
  activeServer: ServerSummary | null;
  /** The time of the panel's last answer while a later refresh failed: the card is dated, not live. */
  activeServerAsOf?: string | null;
  onActiveServerClick: () => void;
  badges: Partial<Record<TabId, number>>;
}

const community = [
  { label: 'Discord', url: communityLinks.discord, icon: <MessageCircle className="h-4 w-4" aria-hidden /> },
  { label: 'Twitter / X', url: communityLinks.twitter, icon: <TwitterGlyph className="h-3.5 w-3.5" /> },
  { label: 'YouTube', url: communityLinks.youtube, icon: <YouTubeGlyph className="h-4 w-4" /> },
  { label: 'GitHub', url: communityLinks.github, icon: <GitHubGlyph className="h-4 w-4" /> },
];

export function Sidebar({ active, onChange, activeServer, activeServerAsOf = null, onActiveServerClick, badges }: SidebarProps) {
  return (
    <aside data-testid="sidebar" className="flex h-full w-60 shrink-0 flex-col border-r border-white/5 bg-ink-950/60 backdrop-blur-md">
      <div className="flex items-center gap-3 px-5 py-5 short:py-3">
        <Logo size={42} glow />
        <div className="leading-tight">
          <div className="font-display text-base font-extrabold tracking-tight text-white">TARNWICKING</div>
          <div className="text-[9px] font-semibold uppercase tracking-[0.32em] text-ember-500">Launcher</div>
        </div>
      </div>
      <nav data-testid="tab-list" className="scrollbar-ember flex min-h-0 flex-1 flex-col gap-4 overflow-y-auto px-3 short:gap-2">
        {TAB_GROUPS.map((group) => (
          <div key={group ?? 'main'} className="flex flex-col gap-1">
            {group && <div className="px-3 pb-1 text-[10px] font-semibold uppercase tracking-[0.24em] text-ink-300">{group}</div>}
            {TABS.filter((t) => t.group === group).map((tab) => {
              const isActive = tab.id === active;
              const badge = badgeText(badges[tab.id], 99);
              const Icon = tab.icon;
              return (
                <button
                  key={tab.id}
                  type="button"
                  data-tab={tab.id}
                  aria-current={isActive ? 'page' : undefined}
                  onClick={() => onChange(tab.id)}
                  className={mergeClasses('nav-item group w-full text-left', isActive && 'nav-item-active')}
                >
                  {isActive && (
                    <motion.span
                      layoutId="sidebar-active-glow"
                      aria-hidden
                      transition={{ type: 'spring', stiffness: 380, damping: 32 }}
                      className="absolute inset-0 rounded-lg shadow-[0_0_18px_-6px_rgba(255,107,0,0.55)]"
                    >
                      <span className="absolute left-0 top-2 bottom-2 w-[3px] rounded-full bg-ember-500" />
                    </motion.span>
                  )}
                  <Icon
                    aria-hidden
                    className={mergeClasses('relative h-4 w-4', isActive ? 'text-ember-400' : 'text-ink-200 group-hover:text-ember-400')}
                  />
                  <span className="relative flex-1">{tab.label}</span>
                  {badge && (
                    <span
                      data-testid={`badge-${tab.id}`}
                      className={mergeClasses(
                        'relative rounded-full px-1.5 text-[10px] font-semibold leading-4',
                        isActive ? 'bg-ember-500/20 text-ember-200' : 'bg-white/5 text-ink-200',
                      )}
                    >
                      {badge}
                    </span>
                  )}
                </button>
              );
            })}
          </div>
        ))}
      </nav>
      <div className="py-3 short:py-2">
        <ActiveServerCard server={activeServer} asOf={activeServerAsOf} onClick={onActiveServerClick} />
      </div>
      <div className="flex items-center justify-center gap-2 border-t border-white/5 px-3 py-3 short:py-2">
        {community.map((c) => (
          <button
            key={c.label}
            type="button"
            title={c.label}
            aria-label={c.label}
            onClick={() => openExternal(c.url)}
            className="flex h-8 w-8 items-center justify-center rounded-lg text-ink-200 transition-colors duration-200 ease-out hover:bg-white/5 hover:text-ember-300"
          >
            {c.icon}
          </button>
        ))}
      </div>
    </aside>
  );
}
