import { DatabaseBackup, TriangleAlert, X } from 'lucide-react';
import { isLoss, storageNoticeText, useStorageNotice, type StorageNotice } from '../store/storageNotice';

/**
 * Says what became of the window's stored settings: restored from their last good state, lost,
 * or not kept in this run. Floats above every screen (the sign-in screen too, which a lost
 * session falls back to) and stays until dismissed.
 */
export function StorageNoticeBanner({ fromShell }: { fromShell: StorageNotice | null }) {
  const { notice, dismiss } = useStorageNotice(fromShell);
  if (!notice) return null;
  const loss = isLoss(notice);
  const Icon = loss ? TriangleAlert : DatabaseBackup;
  return (
    <div className="pointer-events-none fixed inset-x-0 top-14 z-40 flex justify-center px-6">
      <div
        role={loss ? 'alert' : 'status'}
        data-testid="storage-notice"
        data-kind={notice.kind}
        className={
          loss
            ? 'pointer-events-auto flex w-full max-w-2xl items-center gap-2 rounded-xl border border-rose-500/30 bg-ink-900/95 px-4 py-3 text-[13px] text-rose-100 shadow-lg'
            : 'pointer-events-auto flex w-full max-w-2xl items-center gap-2 rounded-xl border border-ember-500/30 bg-ink-900/95 px-4 py-3 text-[13px] text-ink-100 shadow-lg'
        }
      >
        <Icon className={loss ? 'h-4 w-4 shrink-0 text-rose-300' : 'h-4 w-4 shrink-0 text-ember-400'} aria-hidden />
        <span className="min-w-0 flex-1 break-words">{storageNoticeText(notice)}</span>
        <button
          type="button"
          aria-label="Dismiss"
          onClick={dismiss}
          className="rounded p-0.5 text-ink-200 transition-colors hover:text-white"
        >
          <X className="h-3.5 w-3.5" aria-hidden />
        </button>
      </div>
    </div>
  );
}
