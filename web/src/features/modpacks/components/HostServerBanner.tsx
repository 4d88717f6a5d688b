import { motion } from 'motion/react';
import { Rocket, Users } from 'lucide-react';
import { openExternal } from '../../../bridge';
import type { InstalledPack } from '../../library/store/types';
import { panelHostingUrl } from '../store/library';

/** Invites the user to host a server for the first pack of the list. */
export function HostServerBanner({ packs }: { packs: readonly InstalledPack[] }) {
  const first = packs[0];
  if (!first) return null;
  return (
    <motion.div
      data-testid="host-banner"
      initial={{ opacity: 0, y: 8 }}
      animate={{ opacity: 1, y: 0 }}
      transition={{ duration: 0.35 }}
      className="flex flex-wrap items-center gap-5 rounded-2xl border border-ember-500/20 bg-gradient-to-r from-ember-500/15 via-ember-500/5 to-transparent p-5"
    >
      <div className="flex h-12 w-12 shrink-0 items-center justify-center rounded-xl border border-ember-500/30 bg-ember-500/10 text-ember-300">
        <Users className="h-5 w-5" aria-hidden />
      </div>
      <div className="min-w-0 flex-1">
        <p className="text-sm font-semibold text-white">
          Want to play <span className="text-ember-400">{first.name}</span> with friends?
        </p>
        <p className="mt-0.5 text-[13px] text-ink-200">Host a Tarnwicking server for your modpack — optional, but it makes multiplayer painless.</p>
      </div>
      <button type="button" onClick={() => openExternal(panelHostingUrl())} className="ember-button">
        <Rocket className="h-4 w-4" aria-hidden />
        Host a server
      </button>
    </motion.div>
  );
}
