import { useRef } from 'react';
import { TriangleAlert } from 'lucide-react';
import {
  AlertDialog,
  AlertDialogAction,
  AlertDialogCancel,
  AlertDialogContent,
  AlertDialogDescription,
  AlertDialogTitle,
} from '../../../components/ui/AlertDialog';
import { mergeClasses } from '../../../components/ui/mergeClasses';
import type { OpenPrompt } from '../store/confirm';

export function ConfirmDialog({ prompt, onAnswer }: { prompt: OpenPrompt | null; onAnswer: (value: boolean) => void }) {
  const confirmRef = useRef<HTMLButtonElement>(null);
  // The last prompt stays on screen while the panel animates out.
  const shown = useRef<OpenPrompt | null>(null);
  if (prompt) shown.current = prompt;
  const p = prompt ?? shown.current;
  const danger = p?.tone === 'danger';

  return (
    <AlertDialog open={prompt !== null} onOpenChange={(open) => { if (!open) onAnswer(false); }}>
      {/* role "dialog" as the prompt has always announced itself; modality comes from the primitive. */}
      <AlertDialogContent level={60} role="dialog" initialFocus={confirmRef} cancelOnBackdrop backdropTestId="confirm-backdrop">
        {p && (
          <>
            <div className="flex items-start gap-4">
              <div
                className={mergeClasses(
                  'flex h-10 w-10 shrink-0 items-center justify-center rounded-xl border',
                  danger ? 'border-rose-500/40 bg-rose-500/10 text-rose-300' : 'border-ember-500/40 bg-ember-500/10 text-ember-300',
                )}
              >
                <TriangleAlert className="h-5 w-5" aria-hidden />
              </div>
              <div className="min-w-0">
                <AlertDialogTitle className="text-base font-semibold text-white">{p.title}</AlertDialogTitle>
                {p.body && <AlertDialogDescription className="mt-1 text-[13px] text-ink-100/75">{p.body}</AlertDialogDescription>}
              </div>
            </div>
            <div className="mt-6 flex justify-end gap-2">
              <AlertDialogCancel
                className="rounded-lg border border-white/10 bg-white/[0.03] px-4 py-2 text-sm font-medium text-ink-100 transition-colors duration-150 ease-out hover:bg-white/[0.06] focus-visible:outline-none focus-visible:ring-2 focus-visible:ring-white/30"
              >
                {p.cancelLabel ?? 'Cancel'}
              </AlertDialogCancel>
              {/* The answer is given here, before the primitive's own close asks for a "no". */}
              <AlertDialogAction
                ref={confirmRef}
                onClick={() => onAnswer(true)}
                className={danger
                  ? 'rounded-lg bg-rose-600 px-4 py-2 text-sm font-semibold text-white transition-colors duration-150 ease-out hover:bg-rose-500 focus-visible:outline-none focus-visible:ring-2 focus-visible:ring-rose-400/60'
                  : 'ember-button'}
              >
                {p.confirmLabel ?? 'Confirm'}
              </AlertDialogAction>
            </div>
          </>
        )}
      </AlertDialogContent>
    </AlertDialog>
  );
}
