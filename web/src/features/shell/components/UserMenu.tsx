import { useEffect, useRef, useState } from 'react';
import { AnimatePresence, motion } from 'motion/react';
import { ChevronDown, CircleUser, LogOut, Settings } from 'lucide-react';
import { mergeClasses } from '../../../components/ui/mergeClasses';
import { PlayerAvatar } from './PlayerAvatar';

export interface UserMenuProps {
  name: string;
  tier: string;
  avatarName: string | null;
  onLogout: () => void;
  onOpenAccount: () => void;
  onOpenPreferences: () => void;
}

export function UserMenu({ name, tier, avatarName, onLogout, onOpenAccount, onOpenPreferences }: UserMenuProps) {
  const [open, setOpen] = useState(false);
  const chipRef = useRef<HTMLButtonElement>(null);
  const menuRef = useRef<HTMLDivElement>(null);

  useEffect(() => {
    if (!open) return;
    // The chip is left out: its own click toggles the menu, which a close here would undo.
    const onDown = (e: MouseEvent) => {
      const t = e.target as Node;
      if (menuRef.current?.contains(t) || chipRef.current?.contains(t)) return;
      setOpen(false);
    };
    document.addEventListener('mousedown', onDown);
    return () => document.removeEventListener('mousedown', onDown);
  }, [open]);

  const item = (label: string, Icon: typeof CircleUser, action: () => void, danger = false) => (
    <button
      type="button"
      role="menuitem"
      onClick={() => {
        setOpen(false);
        action();
      }}
      className={mergeClasses(
        'flex w-full items-center gap-2 rounded-lg px-3 py-2 text-left text-[13px] transition-colors hover:bg-white/5',
        danger ? 'text-rose-300 hover:text-rose-200' : 'text-ink-100 hover:text-white',
      )}
    >
      <Icon className="h-4 w-4" aria-hidden />
      {label}
    </button>
  );

  return (
    <div className="relative">
      <button
        ref={chipRef}
        type="button"
        aria-haspopup="menu"
        aria-expanded={open}
        data-testid="user-chip"
        onClick={() => setOpen((v) => !v)}
        className="flex items-center gap-2 rounded-lg border border-white/5 bg-white/[0.02] py-1 pl-1 pr-2 transition-colors hover:border-ember-500/40"
      >
        <PlayerAvatar name={avatarName ?? name} />
        <span className="flex flex-col items-start leading-tight">
          <span className="max-w-[9rem] truncate text-[13px] font-semibold text-white">{name}</span>
          <span className="text-[9px] font-semibold uppercase tracking-[0.2em] text-ember-400">{tier}</span>
        </span>
        <ChevronDown className={mergeClasses('h-4 w-4 text-ink-200 transition-transform', open && 'rotate-180')} aria-hidden />
      </button>
      <AnimatePresence>
        {open && (
          <motion.div
            ref={menuRef}
            role="menu"
            initial={{ opacity: 0, y: -6 }}
            animate={{ opacity: 1, y: 0 }}
            exit={{ opacity: 0, y: -6 }}
            transition={{ duration: 0.16 }}
            className="absolute right-0 top-full z-40 mt-2 w-56 rounded-xl border border-white/10 bg-ink-900/95 p-1.5 shadow-glass backdrop-blur-xl"
          >
            <div className="px-3 py-2">
              <div className="text-[10px] font-semibold uppercase tracking-wider text-ink-200">Signed in as</div>
              <div className="truncate text-[13px] font-semibold text-white">{name}</div>
            </div>
            {item('Account', CircleUser, onOpenAccount)}
            {item('Preferences', Settings, onOpenPreferences)}
            {item('Sign out', LogOut, onLogout, true)}
          </motion.div>
        )}
      </AnimatePresence>
    </div>
  );
}
