import * as Dialog from '@radix-ui/react-dialog';
import { AnimatePresence, motion } from 'motion/react';
import { Pickaxe, X } from 'lucide-react';
import type { AccountLinkPhase } from '../store/minecraftAccount';
import { AccountLinkBody } from './AccountLinkBody';

export interface MinecraftAccountDialogProps {
  open: boolean;
  phase: AccountLinkPhase;
  onCancel: () => void;
  onClose: () => void;
  onRetry: () => void;
}

export function MinecraftAccountDialog({ open, phase, onCancel, onClose, onRetry }: MinecraftAccountDialogProps) {
  // Leaving while a code is requested or shown stops the sign-in; otherwise it only hides the
  // dialog. A sign-in left running in "starting" would poll behind a dialog the user closed.
  const dismiss = phase.kind === 'polling' || phase.kind === 'starting' ? onCancel : onClose;
  return (
    <Dialog.Root open={open} onOpenChange={(next) => { if (!next) dismiss(); }}>
      <AnimatePresence>
        {open && (
          <Dialog.Portal forceMount>
            <Dialog.Overlay asChild forceMount>
              <motion.div
                data-testid="mc-auth-backdrop"
                className="fixed inset-0 z-60 bg-black/65 backdrop-blur-sm"
                initial={{ opacity: 0 }}
                animate={{ opacity: 1 }}
                exit={{ opacity: 0 }}
                transition={{ duration: 0.18 }}
              />
            </Dialog.Overlay>
            <div className="pointer-events-none fixed inset-0 z-60 flex items-center justify-center p-6">
              <Dialog.Content asChild forceMount aria-describedby={undefined}>
                <motion.div
                  data-testid="mc-auth-dialog"
                  className="pointer-events-auto w-full max-w-md rounded-2xl border border-white/10 bg-ink-900/95 p-6 shadow-[0_24px_60px_-18px_rgba(0,0,0,0.8)]"
                  initial={{ opacity: 0, scale: 0.96, y: 8 }}
                  animate={{ opacity: 1, scale: 1, y: 0 }}
                  exit={{ opacity: 0, scale: 0.96, y: 8 }}
                  transition={{ duration: 0.2, ease: 'easeOut' }}
                >
                  <header className="mb-5 flex items-start gap-3">
                    <span className="flex h-10 w-10 shrink-0 items-center justify-center rounded-xl border border-ember-500/30 bg-ember-500/10 text-ember-300">
                      <Pickaxe className="h-5 w-5" aria-hidden />
                    </span>
                    <div className="min-w-0 flex-1">
                      <div className="text-[10px] font-semibold tracking-[0.28em] text-ember-500 uppercase">Minecraft account</div>
                      <Dialog.Title className="text-base font-semibold text-white">Link your Microsoft account</Dialog.Title>
                    </div>
                    <Dialog.Close aria-label="Close" className="icon-button">
                      <X className="h-4 w-4" aria-hidden />
                    </Dialog.Close>
                  </header>
                  <AccountLinkBody phase={phase} onCancel={onCancel} onClose={onClose} onRetry={onRetry} />
                </motion.div>
              </Dialog.Content>
            </div>
          </Dialog.Portal>
        )}
      </AnimatePresence>
    </Dialog.Root>
  );
}
