import { motion } from 'motion/react';
import { Diamond, ExternalLink, HardDrive, LoaderCircle, Play, Square, Trash2 } from 'lucide-react';
import { openExternal } from '../../../bridge';
import { RemoteImage } from '../../../components/ui/RemoteImage';
import { nameInitials, packSize, timeAgo } from '../../library/format';
import type { InstalledPack } from '../../library/store/types';
import { packPageUrl } from '../store/library';

export interface InstalledPackCardProps {
  pack: InstalledPack;
  index: number;
  onOpen: (slug: string) => void;
  onPlay: (pack: InstalledPack) => void;
  onRemove: (id: string) => void;
  /** Set while the pack's game starts or runs: Play gives way to its state and Stop. */
  running?: { pid: number | null } | null;
  onStop?: (id: string) => void;
}

export function InstalledPackCard({ pack, index, onOpen, onPlay, onRemove, running = null, onStop }: InstalledPackCardProps) {
  return (
    <motion.article
      data-testid="pack-card"
      data-pack={pack.id}
      data-running={running ? 'true' : undefined}
      initial={{ opacity: 0, y: 10 }}
      animate={{ opacity: 1, y: 0 }}
      transition={{ duration: 0.3, delay: index * 0.05 }}
      className="flex flex-col rounded-2xl border border-white/5 bg-white/[0.02] p-5 shadow-glass transition-colors hover:border-ember-500/40"
    >
      <div className="flex gap-4">
        <RemoteImage src={pack.iconUrl} alt={pack.name} imgClassName="object-cover"
          className="h-16 w-16 rounded-xl border border-white/10 bg-ink-800"
          fallback={<span className="flex h-full w-full items-center justify-center font-display text-lg font-bold text-ember-300">{nameInitials(pack.name)}</span>} />
        <div className="min-w-0 flex-1">
          <button type="button" onClick={() => onOpen(pack.slug)}
            className="block max-w-full truncate text-left font-display text-base font-bold text-white transition-colors hover:text-ember-300">
            {pack.name}
          </button>
          <div className="text-xs text-ink-200">by <span className="text-ember-400">{pack.author}</span></div>
          <p className="mt-1 line-clamp-2 text-[13px] text-ink-200">{pack.description || '—'}</p>
        </div>
      </div>
      <div className="mt-4 flex flex-wrap items-center gap-x-4 gap-y-1 border-t border-white/5 pt-3 text-[11px] text-ink-200">
        <span className="inline-flex items-center gap-1"><Diamond className="h-3 w-3" aria-hidden />{pack.version || '—'}</span>
        <span className="inline-flex items-center gap-1"><HardDrive className="h-3 w-3" aria-hidden /><span data-testid="pack-size">{packSize(pack.sizeBytes)}</span></span>
        <span>Installed {timeAgo(pack.installedAt)}</span>
        {pack.lastPlayedAt && <span>Played {timeAgo(pack.lastPlayedAt)}</span>}
      </div>
      <div className="mt-4 flex items-center gap-2">
        {running ? (
          <>
            <span data-testid="pack-running" role="status"
              className="inline-flex flex-1 items-center justify-center gap-2 rounded-lg border border-emerald-400/30 bg-emerald-400/10 px-3 py-2 text-sm font-semibold text-emerald-200">
              {/* Starting is work that ends, so it may turn; a running game gets a still mark:
                  the user plays meanwhile, and an endless spin recomposites the whole window. */}
              {running.pid === null
                ? <LoaderCircle className="h-4 w-4 animate-spin" aria-hidden />
                : <span data-testid="pack-running-mark" aria-hidden className="h-2 w-2 rounded-full bg-emerald-400 shadow-[0_0_6px_rgb(52_211_153_/_0.8)]" />}
              {running.pid === null ? 'Starting…' : 'Running'}
            </span>
            <button type="button" onClick={() => onStop?.(pack.id)}
              className="inline-flex items-center gap-1.5 rounded-lg border border-rose-500/40 bg-rose-500/10 px-3 py-2 text-sm font-semibold text-rose-200 hover:bg-rose-500/20">
              <Square className="h-4 w-4" aria-hidden />
              Stop
            </button>
          </>
        ) : (
          <button type="button" onClick={() => onPlay(pack)} className="ember-button flex-1">
            <Play className="h-4 w-4" aria-hidden />
            Play
          </button>
        )}
        <button type="button" aria-label="Open on Modrinth" title="Open on Modrinth" onClick={() => openExternal(packPageUrl(pack.slug))} className="icon-button">
          <ExternalLink className="h-4 w-4" aria-hidden />
        </button>
        <button type="button" aria-label="Remove" title="Remove" onClick={() => onRemove(pack.id)}
          className="icon-button hover:border-rose-400/40 hover:bg-rose-500/10 hover:text-rose-200">
          <Trash2 className="h-4 w-4" aria-hidden />
        </button>
      </div>
    </motion.article>
  );
}
