import { CloudOff, RefreshCw } from 'lucide-react';
import { mergeClasses } from '../../../components/ui/mergeClasses';

export const ACCOUNT_UNKNOWN_TITLE = 'Your account details cannot be loaded right now.';
export const ACCOUNT_UNKNOWN_BODY = 'The hosting panel is out of reach, so your plan and servers are not known. Installed packs still play.';

/**
 * Stands where the panel's account overview would be while the panel cannot be reached: an
 * account that was not read is not an empty one, so nothing here claims a plan or servers.
 */
export function AccountUnknown({ retrying, onRetry, className }: { retrying: boolean; onRetry: () => void; className?: string }) {
  return (
    <section role="status" data-testid="account-unknown"
      className={mergeClasses('flex flex-wrap items-center gap-4 rounded-2xl border border-amber-500/25 bg-amber-500/[0.06] p-5', className)}>
      <CloudOff className="h-6 w-6 shrink-0 text-amber-300" aria-hidden />
      <div className="min-w-0 flex-1">
        <div className="text-sm font-semibold text-white">{ACCOUNT_UNKNOWN_TITLE}</div>
        <p className="mt-0.5 text-[13px] text-ink-100/80">{ACCOUNT_UNKNOWN_BODY}</p>
      </div>
      <button type="button" onClick={onRetry} disabled={retrying} className="ember-outline-button gap-2 disabled:opacity-60">
        <RefreshCw className="h-3.5 w-3.5" aria-hidden />
        {retrying ? 'Trying again...' : 'Try again'}
      </button>
    </section>
  );
}
