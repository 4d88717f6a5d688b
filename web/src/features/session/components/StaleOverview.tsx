import { Clock } from 'lucide-react';
import { mergeClasses } from '../../../components/ui/mergeClasses';
import type { FailureFacts } from '../../../lib/remote/failures';

// Says how the last refresh failed in the banner's terms: a panel that answered with an error
// or an unreadable reply did answer, and saying otherwise sends the user to check the wrong thing.
function lastRefreshFailure(cause: FailureFacts | null): string {
  switch (cause?.kind) {
    case undefined:
      return 'The last refresh from the hosting panel failed';
    case 'offline':
    case 'timeout':
      return 'The hosting panel did not answer the last refresh';
    case 'unreadable':
      return "The hosting panel's reply to the last refresh could not be read";
    case 'status': {
      const status = cause.status ?? 0;
      return status >= 500
        ? `The hosting panel had problems at the last refresh (HTTP ${status})`
        : `The hosting panel refused the last refresh (HTTP ${status})`;
    }
  }
}

/** What a view says above account facts that the panel did not confirm at the last refresh. */
export function staleOverviewText(asOf: string, cause: FailureFacts | null = null): string {
  return `Shown as of ${asOf}. ${lastRefreshFailure(cause)}, so this may have changed since.`;
}

/** Dates the account facts below it: they are the panel's last answer, not its current word. */
export function StaleOverview({ asOf, cause = null, className }: { asOf: string; cause?: FailureFacts | null; className?: string }) {
  return (
    <p role="status" data-testid="stale-overview"
      className={mergeClasses('flex items-center gap-2 rounded-xl border border-amber-500/25 bg-amber-500/[0.06] px-4 py-2.5 text-[13px] text-amber-100', className)}>
      <Clock className="h-4 w-4 shrink-0 text-amber-300" aria-hidden />
      {staleOverviewText(asOf, cause)}
    </p>
  );
}
