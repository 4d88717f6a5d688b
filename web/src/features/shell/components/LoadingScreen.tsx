import { motion } from 'motion/react';
import { Backdrop } from '../../../components/ui/Backdrop';
import { Logo } from '../../../components/ui/Logo';

export function LoadingScreen() {
  return (
    <div className="relative flex h-full items-center justify-center">
      <Backdrop />
      <motion.div
        data-testid="loading-screen"
        initial={{ opacity: 0, y: 8 }}
        animate={{ opacity: 1, y: 0 }}
        transition={{ duration: 0.45 }}
        className="flex flex-col items-center gap-4 rounded-2xl border border-white/5 bg-ink-900/70 px-10 py-8 shadow-glass backdrop-blur-xl"
      >
        <div className="relative flex h-16 w-16 items-center justify-center">
          <span aria-hidden className="absolute inset-0 animate-ember-pulse rounded-full bg-ember-500/40 blur-xl" />
          <span aria-hidden className="absolute inset-0 animate-spin rounded-full border-2 border-white/10 border-t-ember-500" />
          <Logo size={56} className="relative" />
        </div>
        <div className="text-[10px] font-semibold uppercase tracking-[0.32em] text-ember-500">Tarnwicking Launcher</div>
        <div className="text-[13px] text-ink-100/75">Restoring session...</div>
      </motion.div>
    </div>
  );
}
