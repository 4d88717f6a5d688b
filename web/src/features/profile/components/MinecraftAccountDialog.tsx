import { Pickaxe, X } from 'lucide-react';
import { Dialog, DialogClose, DialogContent, DialogTitle } from '../../../components/ui/Dialog';
import { easeOut } from '../../../components/ui/overlay';
import type { AccountLinkPhase } from '../store/minecraftAccount';
import { AccountLinkBody } from './AccountLinkBody';

export interface MinecraftAccountDialogProps {
  open: boolean;
  phase: AccountLinkPhase;
  onCancel: () => void;
  onClose: () => void;
  onRetry: () => void;
  /** A sign-in stopped when the window was restored: said until the user starts again or closes. */
  interrupted?: boolean;
}

export function MinecraftAccountDialog({ open, phase, onCancel, onClose, onRetry, interrupted = false }: MinecraftAccountDialogProps) {
  // Leaving while a code is requested or shown stops the sign-in; otherwise it only hides the
  // dialog. A sign-in left running in "starting" would poll behind a dialog the user closed.
  const dismiss = phase.kind === 'polling' || phase.kind === 'starting' ? onCancel : onClose;
  return (
    <Dialog open={open} onOpenChange={(next) => { if (!next) dismiss(); }}>
      <DialogContent
        level={60}
        backdropTestId="mc-auth-backdrop"
        data-testid="mc-auth-dialog"
        className="max-w-md p-6"
        motion={{
          initial: { opacity: 0, scale: 0.96, y: 8 },
          animate: { opacity: 1, scale: 1, y: 0 },
          exit: { opacity: 0, scale: 0.96, y: 8 },
          transition: { duration: 0.2, ease: easeOut },
        }}
      >
        <header className="mb-5 flex items-start gap-3">
          <span className="flex h-10 w-10 shrink-0 items-center justify-center rounded-xl border border-ember-500/30 bg-ember-500/10 text-ember-300">
            <Pickaxe className="h-5 w-5" aria-hidden />
          </span>
          <div className="min-w-0 flex-1">
            <div className="text-[10px] font-semibold tracking-[0.28em] text-ember-500 uppercase">Minecraft account</div>
            <DialogTitle className="text-base font-semibold text-white">Link your Microsoft account</DialogTitle>
          </div>
          <DialogClose aria-label="Close" className="icon-button">
            <X className="h-4 w-4" aria-hidden />
          </DialogClose>
        </header>
        <AccountLinkBody phase={phase} onCancel={onCancel} onClose={onClose} onRetry={onRetry} interrupted={interrupted} />
      </DialogContent>
    </Dialog>
  );
}
