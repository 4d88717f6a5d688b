import type { RefObject } from 'react';
import { Download, Minus, Search, Settings, Square, X } from 'lucide-react';
import { closeWindow, isDesktopApp, minimizeWindow, toggleMaximizeWindow } from '../../../bridge';
import { badgeText, type UserChip } from '../store/shellLogic';
import { UserMenu } from './UserMenu';
import type { FailureFacts } from '../../../lib/remote/failures';

// Decided once when the script loads: the bridge is injected before it, never later.
// The drag region: the bar carries `app-drag`; its search box and buttons carry `no-drag` (the
// style rule) and `app-no-drag` (the class the shell's native drag handler looks for).
const SHOW_WINDOW_BUTTONS = isDesktopApp();

export interface TopBarProps {
  query: string;
  onQueryChange: (q: string) => void;
  user: UserChip;
  /** How the refresh failed while the chip's plan is dated. */
  staleCause?: FailureFacts | null;
  onLogout: () => void;
  searchInputRef: RefObject<HTMLInputElement | null>;
  downloadCount?: number;
  onOpenDownloads: () => void;
  onOpenSettings: () => void;
  onOpenAccount: () => void;
  onRetryAccount?: () => void;
}

export function TopBar(props: TopBarProps) {
  const { query, onQueryChange, user, searchInputRef, downloadCount = 0 } = props;
  const badge = badgeText(downloadCount, 9);
  return (
    <header data-testid="top-bar" className="app-drag flex h-16 shrink-0 items-center gap-4 border-b border-white/5 px-6">
      <div className="flex flex-1 justify-center">
        <label className="no-drag app-no-drag relative flex w-full max-w-[672px] items-center">
          <Search className="pointer-events-none absolute left-3 h-4 w-4 text-ink-200" aria-hidden />
          <input
            ref={searchInputRef}
            type="search"
            aria-label="Search"
            placeholder="Search for modpacks"
            value={query}
            onChange={(e) => onQueryChange(e.target.value)}
            onKeyDown={(e) => {
              if (e.key === 'Escape' && query !== '') {
                e.preventDefault();
                e.stopPropagation();
                e.nativeEvent.stopImmediatePropagation();
                onQueryChange('');
              }
            }}
            className="w-full rounded-lg border border-white/5 bg-white/[0.03] py-2 pl-9 pr-12 text-sm text-white outline-none placeholder:text-ink-200 focus:border-ember-500/50 [&::-webkit-search-cancel-button]:hidden"
          />
          <span className="pointer-events-none absolute right-3 hidden rounded border border-white/10 px-1.5 text-[10px] text-ink-200 md:block">⌘K</span>
        </label>
      </div>
      <div className="no-drag app-no-drag flex items-center gap-2">
        <button type="button" aria-label="Downloads" title="Downloads" className="icon-button relative" onClick={props.onOpenDownloads}>
          <Download className="h-4 w-4" aria-hidden />
          {badge && (
            <span data-testid="downloads-badge" className="absolute -right-1 -top-1 min-w-4 rounded-full bg-ember-500 px-1 text-[10px] font-semibold leading-4 text-white">
              {badge}
            </span>
          )}
        </button>
        <button type="button" aria-label="Settings" title="Settings" className="icon-button" onClick={props.onOpenSettings}>
          <Settings className="h-4 w-4" aria-hidden />
        </button>
        <UserMenu
          name={user.name}
          tier={user.tier}
          avatarName={user.avatarName ?? user.name}
          remoteAvatar={user.remoteAvatar}
          accountUnknown={user.accountUnknown === true}
          asOf={user.asOf}
          staleCause={props.staleCause ?? null}
          onRetryAccount={props.onRetryAccount}
          onLogout={props.onLogout}
          onOpenAccount={props.onOpenAccount}
          onOpenPreferences={props.onOpenSettings}
        />
        {SHOW_WINDOW_BUTTONS && (
          <>
            <span data-testid="window-divider" className="mx-1 h-6 w-px bg-white/10" />
            <button type="button" aria-label="Minimize" title="Minimize" className="icon-button" onClick={minimizeWindow}>
              <Minus className="h-4 w-4" aria-hidden />
            </button>
            <button type="button" aria-label="Maximize" title="Maximize" className="icon-button" onClick={toggleMaximizeWindow}>
              <Square className="h-3.5 w-3.5" aria-hidden />
            </button>
            <button type="button" aria-label="Close" title="Close" className="icon-button hover:border-rose-500/50 hover:bg-rose-500/15 hover:text-rose-300 hover:shadow-none" onClick={closeWindow}>
              <X className="h-4 w-4" aria-hidden />
            </button>
          </>
        )}
      </div>
    </header>
  );
}
