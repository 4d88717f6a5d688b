import type { MouseEvent } from 'react';
import { Check, Download, LoaderCircle } from 'lucide-react';
import { mergeClasses } from '../../../components/ui/mergeClasses';
import type { InstallStatus } from '../../shell/store/shellLogic';

export type { InstallStatus };

export const IDLE: InstallStatus = { kind: 'idle' };

export interface InstallButtonProps {
  status: InstallStatus;
  onInstall: () => void;
  size?: 'sm' | 'md';
  className?: string;
  label?: string;
}

export function installButtonText(status: InstallStatus, label = 'Install'): string {
  switch (status.kind) {
    case 'installed': return 'Installed';
    case 'queued': return 'Queued';
    case 'downloading': return `${Math.round(status.progress * 100)}%`;
    default: return label;
  }
}

/** Install, Queued, 37% or Installed; its click never reaches the card or row around it. */
export function InstallButton({ status, onInstall, size = 'sm', className, label = 'Install' }: InstallButtonProps) {
  const busy = status.kind === 'queued' || status.kind === 'downloading';
  const done = status.kind === 'installed';
  const icon = size === 'md' ? 'h-3.5 w-3.5' : 'h-3 w-3';
  const onClick = (e: MouseEvent) => {
    e.stopPropagation();
    if (!busy && !done) onInstall();
  };
  return (
    // A disabled button runs no handler of its own, yet its click may still bubble to the
    // card around it: this wrapper (no box of its own) stops it in every state.
    <span className="contents" onClick={(e) => e.stopPropagation()} onKeyDown={(e) => e.stopPropagation()}>
    <button
      type="button"
      data-testid="install-button"
      data-status={status.kind}
      disabled={busy || done}
      onClick={onClick}
      // Keys pressed on the button are its own, not the card's.
      onKeyDown={(e) => e.stopPropagation()}
      className={mergeClasses(
        'inline-flex items-center justify-center gap-1.5 rounded-md border font-semibold transition-all duration-200 ease-out',
        size === 'md' ? 'px-4 py-2 text-[13px]' : 'px-3 py-1.5 text-[11px] uppercase tracking-wider',
        done && 'border-emerald-500/40 bg-emerald-500/10 text-emerald-300',
        busy && 'border-ember-500 bg-gradient-to-b from-ember-400 to-ember-600 text-white',
        !busy && !done && 'border-ember-500/60 text-ember-400 hover:border-ember-400 hover:bg-ember-500/10 hover:text-ember-200 hover:shadow-[0_0_18px_-4px_rgba(255,107,0,0.55)]',
        className,
      )}
    >
      {done ? <Check className={icon} aria-hidden /> : busy ? <LoaderCircle className={mergeClasses(icon, 'animate-spin')} aria-hidden /> : <Download className={icon} aria-hidden />}
      {installButtonText(status, label)}
    </button>
    </span>
  );
}
