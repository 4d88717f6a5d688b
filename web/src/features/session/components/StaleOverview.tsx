import { Clock } from 'lucide-react';
import { mergeClasses } from '../../../components/ui/mergeClasses';

/** What a view says above account facts that the panel did not confirm at the last refresh. */
export function staleOverviewText(asOf: string): string {
  return `Shown as of ${asOf}. The hosting panel did not answer the last refresh, so this may have changed since.`;
}

/** Dates the account facts below it: they are the panel's last answer, not its current word. */
export function StaleOverview({ asOf, className }: { asOf: string; className?: string }) {
  return (
    <p role="status" data-testid="stale-overview"
      className={mergeClasses('flex items-center gap-2 rounded-xl border border-amber-500/25 bg-amber-500/[0.06] px-4 py-2.5 text-[13px] text-amber-100', className)}>
      <Clock className="h-4 w-4 shrink-0 text-amber-300" aria-hidden />
      {staleOverviewText(asOf)}
    </p>
  );
}
