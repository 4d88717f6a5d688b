import { useLayoutEffect, useRef, useState } from 'react';
import { AnimatePresence, motion } from 'motion/react';
import { Check, Info, TriangleAlert, X } from 'lucide-react';
import { mergeClasses } from '../../../components/ui/mergeClasses';
import type { Toast } from '../store/toasts';

const toneLook = {
  success: { icon: Check, box: 'border-emerald-500/30 bg-emerald-950/80', iconClass: 'text-emerald-400' },
  error: { icon: TriangleAlert, box: 'border-rose-500/35 bg-rose-950/80', iconClass: 'text-rose-400' },
  info: { icon: Info, box: 'border-white/10 bg-ink-900/90', iconClass: 'text-ember-400' },
} as const;

// A path or an address has no blank to break at: it wraps anywhere rather than run out of the box.
const wrapAnywhere = 'whitespace-pre-line break-words [overflow-wrap:anywhere]';

// The body wrapped to four lines; the whole text on hover, and "Show all" when it is longer.
function ToastBody({ text, onExpand }: { text: string; onExpand: () => void }) {
  const ref = useRef<HTMLDivElement>(null);
  const [cut, setCut] = useState(false);
  const [expanded, setExpanded] = useState(false);
  useLayoutEffect(() => {
    const el = ref.current;
    if (!el || expanded) return;
    setCut(el.scrollHeight > el.clientHeight + 1);
  }, [text, expanded]);
  return (
    <>
      <div
        ref={ref}
        data-testid="toast-body"
        title={text}
        className={mergeClasses(
          'select-text text-xs text-ink-100/80',
          wrapAnywhere,
          expanded ? 'scrollbar-ember max-h-60 overflow-y-auto' : 'line-clamp-4',
        )}
      >
        {text}
      </div>
      {cut && !expanded && (
        <button
          type="button"
          onClick={() => {
            setExpanded(true);
            onExpand();
          }}
          className="mt-1 text-[11px] font-medium text-ember-300 hover:text-ember-200"
        >
          Show all
        </button>
      )}
    </>
  );
}

export function ToastStack({ toasts, onDismiss, onKeep }: { toasts: Toast[]; onDismiss: (id: string) => void; onKeep?: (id: string) => void }) {
  return (
    <div
      aria-live="polite"
      data-testid="toast-stack"
      className="pointer-events-none fixed right-5 top-16 z-50 flex w-80 flex-col gap-2"
    >
      <AnimatePresence initial={false}>
        {toasts.map((t) => {
          const look = toneLook[t.tone] ?? toneLook.info;
          const Icon = look.icon;
          return (
            <motion.div
              key={t.id}
              layout
              role="status"
              data-tone={t.tone}
              initial={{ opacity: 0, x: 28, scale: 0.96 }}
              animate={{ opacity: 1, x: 0, scale: 1 }}
              exit={{ opacity: 0, x: 28, scale: 0.96 }}
              transition={{ duration: 0.2, ease: 'easeOut' }}
              className={mergeClasses(
                'pointer-events-auto flex items-start gap-3 rounded-xl border p-3 shadow-glass backdrop-blur-md',
                look.box,
              )}
            >
              <Icon className={mergeClasses('mt-0.5 h-4 w-4 shrink-0', look.iconClass)} aria-hidden />
              <div className="min-w-0 flex-1">
                <div data-testid="toast-title" className={mergeClasses('text-[13px] font-semibold text-white', wrapAnywhere)}>{t.title}</div>
                {t.body !== undefined && t.body !== '' && (
                  // A toast whose whole text was opened stays until dismissed: it must not go while being read.
                  <ToastBody text={t.body} onExpand={() => onKeep?.(t.id)} />
                )}
              </div>
              <button
                type="button"
                aria-label="Dismiss"
                onClick={() => onDismiss(t.id)}
                className="rounded p-0.5 text-ink-200 transition-colors hover:text-white"
              >
                <X className="h-3.5 w-3.5" aria-hidden />
              </button>
            </motion.div>
          );
        })}
      </AnimatePresence>
    </div>
  );
}
