import { useRef } from 'react';
import { Dialog, DialogContent } from '../../../components/ui/Dialog';

/**
 * Stand-in for the editor's terms dialog until the editor lands: it asks once and reports
 * accept or decline, which is all the shell's tab gate needs. Escape and the backdrop decline.
 */
export function EditorTermsGate({ open, onAccept, onDecline }: { open: boolean; onAccept: () => void; onDecline: () => void }) {
  const acceptRef = useRef<HTMLButtonElement>(null);
  return (
    <Dialog open={open} onOpenChange={(next) => { if (!next) onDecline(); }}>
      <DialogContent level={65} aria-label="Editor terms" initialFocus={acceptRef} backdropClassName="bg-black/70" className="p-6">
        <h2 className="text-base font-semibold text-white">Before you edit packs</h2>
        <p className="mt-2 text-[13px] text-ink-100/75">Edit only packs whose licences allow it, and keep the authors' credits.</p>
        <div className="mt-6 flex justify-end gap-2">
          <button type="button" onClick={onDecline} className="rounded-lg border border-white/10 px-4 py-2 text-sm text-ink-100 transition-colors duration-150 ease-out hover:bg-white/5 focus-visible:outline-none focus-visible:ring-2 focus-visible:ring-white/30">Cancel</button>
          <button ref={acceptRef} type="button" onClick={onAccept} className="ember-button">Enter editor</button>
        </div>
      </DialogContent>
    </Dialog>
  );
}
