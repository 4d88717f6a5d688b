import { RotateCcw, X } from 'lucide-react';
import { restoredText, type RestoreNotice } from '../store/restore';

/** Says that the window came back after its web process ended, and why; stays until dismissed. */
export function RestoredBanner({ notice, onDismiss }: { notice: RestoreNotice; onDismiss: () => void }) {
  return (
    <div
      role="status"
      data-testid="restored-banner"
      data-reason={notice.reason}
      className="mb-4 flex items-center gap-2 rounded-xl border border-ember-500/30 bg-ember-500/10 px-4 py-3 text-[13px] text-ink-100"
    >
      <RotateCcw className="h-4 w-4 shrink-0 text-ember-400" aria-hidden />
      <span className="min-w-0 flex-1">{restoredText(notice)}</span>
      <button
        type="button"
        aria-label="Dismiss"
        onClick={onDismiss}
        className="rounded p-0.5 text-ink-200 transition-colors hover:text-white"
      >
        <X className="h-3.5 w-3.5" aria-hidden />
      </button>
    </div>
  );
}
