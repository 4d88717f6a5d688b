import { useEffect, useRef } from 'react';
import { AnimatePresence, motion } from 'motion/react';
import { TriangleAlert } from 'lucide-react';
import { mergeClasses } from '../../../components/ui/mergeClasses';
import type { OpenPrompt } from '../store/confirm';

export function ConfirmDialog({ prompt, onAnswer }: { prompt: OpenPrompt | null; onAnswer: (value: boolean) => void }) {
  return (
    <AnimatePresence>
      {prompt && <PromptPanel key={prompt.id} prompt={prompt} onAnswer={onAnswer} />}
    </AnimatePresence>
  );
}

function PromptPanel({ prompt, onAnswer }: { prompt: OpenPrompt; onAnswer: (value: boolean) => void }) {
  const confirmRef = useRef<HTMLButtonElement>(null);
  const cancelRef = useRef<HTMLButtonElement>(null);
  const danger = prompt.tone === 'danger';

  useEffect(() => {
    confirmRef.current?.focus();
    const onKey = (e: KeyboardEvent) => {
      if (e.key === 'Escape') {
        e.preventDefault();
        e.stopPropagation();
        onAnswer(false);
      } else if (e.key === 'Enter') {
        // Enter on the focused Cancel button means Cancel, not Confirm.
        if (document.activeElement === cancelRef.current) return;
        e.preventDefault();
        e.stopPropagation();
        onAnswer(true);
      }
    };
    document.addEventListener('keydown', onKey);
    return () => document.removeEventListener('keydown', onKey);
  }, [onAnswer]);

  return (
    <motion.div
      className="fixed inset-0 z-60 flex items-center justify-center p-6"
      initial={{ opacity: 0 }}
      animate={{ opacity: 1 }}
      exit={{ opacity: 0 }}
      transition={{ duration: 0.18 }}
    >
      <div
        data-testid="confirm-backdrop"
        className="absolute inset-0 bg-black/65 backdrop-blur-sm"
        onClick={() => onAnswer(false)}
      />
      <motion.div
        role="dialog"
        aria-modal="true"
        aria-labelledby={`${prompt.id}-title`}
        className="relative w-full max-w-md rounded-2xl border border-white/10 bg-ink-900/95 p-6 shadow-[0_24px_60px_-18px_rgba(0,0,0,0.8)]"
        initial={{ opacity: 0, scale: 0.96, y: 8 }}
        animate={{ opacity: 1, scale: 1, y: 0 }}
        exit={{ opacity: 0, scale: 0.96, y: 8 }}
        transition={{ duration: 0.18 }}
      >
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
            <h2 id={`${prompt.id}-title`} className="text-base font-semibold text-white">{prompt.title}</h2>
            {prompt.body && <p className="mt-1 text-[13px] text-ink-100/75">{prompt.body}</p>}
          </div>
        </div>
        <div className="mt-6 flex justify-end gap-2">
          <button
            ref={cancelRef}
            type="button"
            onClick={() => onAnswer(false)}
            className="rounded-lg border border-white/10 bg-white/[0.03] px-4 py-2 text-sm font-medium text-ink-100 transition-colors hover:bg-white/[0.06]"
          >
            {prompt.cancelLabel ?? 'Cancel'}
          </button>
          <button
            ref={confirmRef}
            type="button"
            onClick={() => onAnswer(true)}
            className={danger
              ? 'rounded-lg bg-rose-600 px-4 py-2 text-sm font-semibold text-white transition-colors hover:bg-rose-500 focus-visible:outline-none focus-visible:ring-2 focus-visible:ring-rose-400/60'
              : 'ember-button'}
          >
            {prompt.confirmLabel ?? 'Confirm'}
          </button>
        </div>
      </motion.div>
    </motion.div>
  );
}
