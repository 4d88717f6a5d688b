import { motion } from 'motion/react';
import { Boxes, Download } from 'lucide-react';
import { formatBytes, packSize } from '../../library/format';
import type { InstalledPack } from '../../library/store/types';
import { filterPacks } from '../store/library';
import { HostServerBanner } from './HostServerBanner';
import { InstalledPackCard } from './InstalledPackCard';

export interface MyModpacksViewProps {
  packs: InstalledPack[];
  query: string;
  downloadsInProgress: number;
  onOpen: (slug: string) => void;
  onPlay: (pack: InstalledPack) => void;
  onRemove: (id: string) => void;
  onGoToBrowse: () => void;
  /** The pack's game while it starts or runs, and Stop for it (desktop app). */
  runningOf?: (packId: string) => { pid: number | null } | null;
  onStop?: (packId: string) => void;
}

/**
 * The header line; counts and size cover the whole library, whatever the search. Packs of
 * unknown size are left out of the total, which then reads as a lower bound ("+"), or "—"
 * when no size is known at all.
 */
export function librarySummary(packs: readonly InstalledPack[], downloadsInProgress: number): string {
  const known = packs.filter((p) => p.sizeBytes !== null);
  const size = known.reduce((sum, p) => sum + (p.sizeBytes ?? 0), 0);
  let total = known.length === 0 ? packSize(null) : formatBytes(size);
  if (known.length > 0 && known.length < packs.length) total += '+';
  const base = `${packs.length} installed · ${total} total`;
  return downloadsInProgress > 0 ? `${base} · ${downloadsInProgress} downloading` : base;
}

export function MyModpacksView({ packs, query, downloadsInProgress, onOpen, onPlay, onRemove, onGoToBrowse, runningOf, onStop }: MyModpacksViewProps) {
  if (packs.length === 0) return <EmptyLibrary downloadsInProgress={downloadsInProgress} onGoToBrowse={onGoToBrowse} />;
  const shown = filterPacks(packs, query);
  return (
    <div className="flex flex-col gap-6">
      <header className="flex items-end justify-between gap-4">
        <div>
          <div className="text-[11px] font-semibold uppercase tracking-[0.24em] text-ember-400">Library</div>
          <h1 className="font-display text-3xl font-bold text-white">My Modpacks</h1>
          <p data-testid="library-summary" className="mt-1 text-sm text-ink-200">{librarySummary(packs, downloadsInProgress)}</p>
        </div>
        <button type="button" onClick={onGoToBrowse} className="ember-outline-button gap-2">
          <Download className="h-3.5 w-3.5" aria-hidden />
          Find more
        </button>
      </header>
      {shown.length === 0 ? (
        <div className="rounded-2xl border border-dashed border-white/10 px-6 py-10 text-center">
          <div className="text-sm font-semibold text-white">No matches</div>
          <div className="mt-1 text-[13px] text-ink-200">Try a different search term.</div>
        </div>
      ) : (
        <div className="grid grid-cols-1 gap-4 md:grid-cols-2 xl:grid-cols-3">
          {shown.map((pack, i) => (
            <InstalledPackCard key={pack.id} pack={pack} index={i} onOpen={onOpen} onPlay={onPlay} onRemove={onRemove}
              running={runningOf?.(pack.id) ?? null} onStop={onStop} />
          ))}
        </div>
      )}
      <HostServerBanner packs={shown} />
    </div>
  );
}

function EmptyLibrary({ downloadsInProgress: n, onGoToBrowse }: { downloadsInProgress: number; onGoToBrowse: () => void }) {
  return (
    <motion.div
      initial={{ opacity: 0, y: 12 }}
      animate={{ opacity: 1, y: 0 }}
      transition={{ duration: 0.4 }}
      className="mx-auto mt-10 flex max-w-lg flex-col items-center rounded-2xl border border-white/5 bg-white/[0.02] px-8 py-12 text-center shadow-glass"
    >
      <div className="flex h-14 w-14 items-center justify-center rounded-2xl border border-ember-500/30 bg-ember-500/10 text-ember-300">
        <Boxes className="h-6 w-6" aria-hidden />
      </div>
      <h2 className="mt-5 font-display text-xl font-bold text-white">No modpacks installed yet</h2>
      <p data-testid="library-empty-text" className="mt-2 text-sm text-ink-200">
        Pick a pack from <span className="text-ember-400">Browse</span> or <span className="text-ember-400">Discover</span> and hit Install. Your library will live here.
        {n > 0 && ` ${n} download${n > 1 ? 's' : ''} already in progress.`}
      </p>
      <button type="button" onClick={onGoToBrowse} className="ember-button mt-6">
        <Download className="h-4 w-4" aria-hidden />
        Browse modpacks
      </button>
    </motion.div>
  );
}
