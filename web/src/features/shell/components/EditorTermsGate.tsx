import { AnimatePresence, motion } from 'motion/react';

/**
 * Stand-in for the editor's terms dialog until the editor lands: it asks once and reports
 * accept or decline, which is all the shell's tab gate needs.
 */
export function EditorTermsGate({ open, onAccept, onDecline }: { open: boolean; onAccept: () => void; onDecline: () => void }) {
  return (
    <AnimatePresence>
      {open && (
        <motion.div className="fixed inset-0 z-[65] flex items-center justify-center p-6" initial={{ opacity: 0 }} animate={{ opacity: 1 }} exit={{ opacity: 0 }} transition={{ duration: 0.18 }}>
          <div className="absolute inset-0 bg-black/70 backdrop-blur-sm" onClick={onDecline} />
          <div role="dialog" aria-modal="true" aria-label="Editor terms" className="relative w-full max-w-md rounded-2xl border border-white/10 bg-ink-900/95 p-6">
            <h2 className="text-base font-semibold text-white">Before you edit packs</h2>
            <p className="mt-2 text-[13px] text-ink-100/75">Edit only packs whose licences allow it, and keep the authors' credits.</p>
            <div className="mt-6 flex justify-end gap-2">
              <button type="button" onClick={onDecline} className="rounded-lg border border-white/10 px-4 py-2 text-sm text-ink-100 hover:bg-white/5">Cancel</button>
              <button type="button" onClick={onAccept} className="ember-button">Enter editor</button>
            </div>
          </div>
        </motion.div>
      )}
    </AnimatePresence>
  );
}
