import { useState } from 'react';
import { ChevronDown, CircleUser, LogOut, RefreshCw, Settings } from 'lucide-react';
import {
  DropdownMenu,
  DropdownMenuContent,
  DropdownMenuItem,
  DropdownMenuLabel,
  DropdownMenuTrigger,
} from '../../../components/ui/DropdownMenu';
import { mergeClasses } from '../../../components/ui/mergeClasses';
import { ACCOUNT_UNKNOWN_TITLE } from '../../session/components/AccountUnknown';
import { staleOverviewText } from '../../session/components/StaleOverview';
import { PlayerAvatar } from './PlayerAvatar';
import type { FailureFacts } from '../../../lib/remote/failures';

export interface UserMenuProps {
  name: string;
  tier: string;
  avatarName: string | null;
  remoteAvatar?: boolean;
  /** The panel could not be reached: the menu says so and offers to ask again. */
  accountUnknown?: boolean;
  /** The time of the panel's last answer while a later refresh failed. */
  asOf?: string;
  /** How that refresh failed. */
  staleCause?: FailureFacts | null;
  onRetryAccount?: () => void;
  onLogout: () => void;
  onOpenAccount: () => void;
  onOpenPreferences: () => void;
}

export function UserMenu({
  name, tier, avatarName, remoteAvatar = true, accountUnknown = false, asOf, staleCause = null, onRetryAccount, onLogout, onOpenAccount, onOpenPreferences,
}: UserMenuProps) {
  const [open, setOpen] = useState(false);
  return (
    <DropdownMenu open={open} onOpenChange={setOpen}>
      <DropdownMenuTrigger asChild>
        <button
          type="button"
          data-testid="user-chip"
          title={accountUnknown ? ACCOUNT_UNKNOWN_TITLE : asOf ? staleOverviewText(asOf, staleCause) : undefined}
          className="flex items-center gap-2 rounded-lg border border-white/5 bg-white/[0.02] py-1 pl-1 pr-2 transition-colors duration-200 ease-out hover:border-ember-500/40 focus-visible:outline-none focus-visible:ring-2 focus-visible:ring-ember-400/50"
        >
          <PlayerAvatar name={avatarName ?? name} remote={remoteAvatar} />
          <span className="flex flex-col items-start leading-tight">
            <span className="max-w-[9rem] truncate text-[13px] font-semibold text-white">{name}</span>
            <span className="text-[9px] font-semibold uppercase tracking-[0.2em] text-ember-400">{tier}</span>
          </span>
          <ChevronDown className={mergeClasses('h-4 w-4 text-ink-200 transition-transform duration-200 ease-out', open && 'rotate-180')} aria-hidden />
        </button>
      </DropdownMenuTrigger>
      <DropdownMenuContent level={40} align="end">
        <DropdownMenuLabel>
          <div className="text-[10px] font-semibold uppercase tracking-wider text-ink-200">Signed in as</div>
          <div className="truncate text-[13px] font-semibold text-white">{name}</div>
          {accountUnknown && <div data-testid="user-menu-account-unknown" className="mt-1 max-w-[14rem] text-[11px] text-amber-200">{ACCOUNT_UNKNOWN_TITLE}</div>}
          {!accountUnknown && asOf && <div data-testid="user-menu-stale" className="mt-1 max-w-[14rem] text-[11px] text-amber-200">{staleOverviewText(asOf, staleCause)}</div>}
        </DropdownMenuLabel>
        {accountUnknown && onRetryAccount && <DropdownMenuItem icon={RefreshCw} onSelect={onRetryAccount}>Try again</DropdownMenuItem>}
        <DropdownMenuItem icon={CircleUser} onSelect={onOpenAccount}>Account</DropdownMenuItem>
        <DropdownMenuItem icon={Settings} onSelect={onOpenPreferences}>Preferences</DropdownMenuItem>
        <DropdownMenuItem icon={LogOut} tone="danger" onSelect={onLogout}>Sign out</DropdownMenuItem>
      </DropdownMenuContent>
    </DropdownMenu>
  );
}
