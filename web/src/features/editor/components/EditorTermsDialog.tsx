import { useRef, useState, type ReactNode } from 'react';
import { Check, Scale, ShieldCheck, X } from 'lucide-react';
import { Dialog, DialogContent, DialogTitle, type PanelMotion } from '../../../components/ui/Dialog';
import { easeOut } from '../../../components/ui/overlay';

export interface EditorTermsDialogProps {
  open: boolean;
  onAccept: () => void;
  onDecline: () => void;
}

const panelMotion: PanelMotion = {
  initial: { opacity: 0, scale: 0.96, y: 8 },
  animate: { opacity: 1, scale: 1, y: 0 },
  exit: { opacity: 0, scale: 0.96, y: 8 },
  transition: { duration: 0.2, ease: easeOut },
};

/**
 * The editor's terms. The shell keeps this mounted while the application runs, so the tick
 * lives here, outside the dialog layer that unmounts on close, and survives a decline.
 */
export function EditorTermsDialog({ open, onAccept, onDecline }: EditorTermsDialogProps) {
  const [ticked, setTicked] = useState(false);
  const tickRef = useRef<HTMLInputElement>(null);
  return (
    <Dialog open={open} onOpenChange={(next) => { if (!next) onDecline(); }}>
      <DialogContent level={65} initialFocus={tickRef} motion={panelMotion} backdropClassName="bg-black/70" data-testid="editor-terms" className="max-w-xl p-6">
        <header className="flex items-start gap-3">
          <span className="flex h-10 w-10 shrink-0 items-center justify-center rounded-xl border border-ember-500/30 bg-ember-500/15 text-ember-300">
            <Scale className="h-5 w-5" aria-hidden />
          </span>
          <div className="min-w-0 flex-1">
            <div className="text-[10.5px] font-semibold uppercase tracking-[0.16em] text-ember-300/80">Before you edit</div>
            <DialogTitle className="text-lg font-semibold text-white">You're responsible for respecting upstream licenses</DialogTitle>
          </div>
          <button type="button" aria-label="Close" onClick={onDecline} className="icon-button"><X className="h-4 w-4" aria-hidden /></button>
        </header>
        <p className="mt-4 text-[13px] text-ink-100/75">
          The launcher's modpack editor lets you customize installed packs locally. That part is fine for personal use. The lines you need to know:
        </p>
        <ul className="mt-3 flex flex-col gap-2 text-[13px] text-ink-100/75">
          <TermsPoint ok><b className="text-white">Editing locally</b> on your own machine is always allowed — same as modifying any file you own.</TermsPoint>
          <TermsPoint ok><b className="text-white">Permissive packs (MIT, GPL, CC)</b> can be edited, exported and shared, as long as you keep the original author credits.</TermsPoint>
          <TermsPoint ok={false}>
            <b className="text-white">All-rights-reserved packs</b> can be edited locally, but the launcher will <em>refuse to export or publish</em> the result. That's the authors' choice, not ours.
          </TermsPoint>
          <TermsPoint ok={false}>
            <b className="text-white">Bundled mods</b> have their own licenses. Even a permissive pack can contain an ARR mod — the launcher checks each mod and locks exports if any one of them forbids redistribution.
          </TermsPoint>
          <TermsPoint ok={false}><b className="text-white">DMCA / takedown</b> requests from authors will be honoured for anything you publish through Tarnwicking.</TermsPoint>
        </ul>
        <div className="mt-4 rounded-xl border border-amber-500/30 bg-amber-500/10 px-4 py-3 text-[12.5px] text-amber-100">
          <b>In plain English:</b> the editor is a tool, you're the one publishing. If you keep your edits private, you're golden. If you want to share or host them, the launcher will only let you do that for packs and mods whose authors said yes.
        </div>
        <label className="mt-4 flex cursor-pointer items-start gap-2 text-[13px] text-ink-100/85">
          <input ref={tickRef} type="checkbox" checked={ticked} onChange={(e) => setTicked(e.target.checked)} className="accent-ember-500 mt-0.5 h-4 w-4" />
          I understand — I'll respect upstream licenses and own the consequences of what I share.
        </label>
        <div className="mt-6 flex justify-end gap-2">
          <button type="button" onClick={onDecline}
            className="rounded-lg border border-white/10 px-4 py-2 text-sm text-ink-100 transition-colors duration-150 ease-out hover:bg-white/5 focus-visible:outline-none focus-visible:ring-2 focus-visible:ring-white/30">Cancel</button>
          <button type="button" onClick={onAccept} disabled={!ticked} className="ember-button disabled:cursor-not-allowed disabled:opacity-50">
            <ShieldCheck className="h-4 w-4" aria-hidden />Enter editor
          </button>
        </div>
      </DialogContent>
    </Dialog>
  );
}

export function TermsPoint({ ok, children }: { ok: boolean; children: ReactNode }) {
  return (
    <li className="flex items-start gap-2">
      {ok ? (
        <span className="mt-0.5 flex h-4 w-4 shrink-0 items-center justify-center rounded-full bg-emerald-500/20 text-emerald-300"><Check className="h-3 w-3" aria-hidden /></span>
      ) : (
        <span className="mt-0.5 flex h-4 w-4 shrink-0 items-center justify-center rounded-full bg-amber-500/20 text-[10px] font-bold text-amber-300" aria-hidden>!</span>
      )}
      <span>{children}</span>
    </li>
  );
}
