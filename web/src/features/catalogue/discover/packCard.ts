import type { SearchHit } from '../api/modrinthClient';
import { formatCount, versionLabel } from '../lib/format';

export type PackTone = 'violet' | 'amber' | 'magma' | 'forest' | 'azure' | 'ember' | 'ice' | 'sand';

export const PACK_TONES: readonly PackTone[] = ['violet', 'amber', 'magma', 'forest', 'azure', 'ember', 'ice', 'sand'];

/** A search hit shaped for the featured cards and the popular table. */
export interface PackCard {
  id: string;
  slug: string;
  name: string;
  author: string;
  description: string;
  downloads: string;
  version: string;
  tone: PackTone;
  iconUrl: string | null;
}

export function toPackCard(hit: SearchHit, position: number): PackCard {
  return {
    id: hit.project_id,
    slug: hit.slug,
    name: hit.title,
    author: hit.author,
    description: hit.description,
    downloads: formatCount(hit.downloads),
    version: versionLabel(hit),
    tone: PACK_TONES[position % PACK_TONES.length],
    iconUrl: hit.icon_url,
  };
}

// Whole class names, so the style sheet's scanner finds them.
export const TONE_STYLE: Record<PackTone, { gradient: string; pattern: string }> = {
  violet: { gradient: 'from-violet-500/70 via-fuchsia-700/40 to-slate-950', pattern: '#c084fc' },
  amber: { gradient: 'from-amber-400/80 via-orange-600/40 to-slate-950', pattern: '#fbbf24' },
  ember: { gradient: 'from-ember-400/75 via-ember-700/40 to-slate-950', pattern: '#ff7d24' },
  forest: { gradient: 'from-emerald-500/70 via-emerald-800/40 to-slate-950', pattern: '#4ade80' },
  azure: { gradient: 'from-sky-400/70 via-indigo-700/40 to-slate-950', pattern: '#38bdf8' },
  magma: { gradient: 'from-rose-500/80 via-orange-700/45 to-slate-950', pattern: '#f97316' },
  ice: { gradient: 'from-cyan-300/70 via-sky-700/40 to-slate-950', pattern: '#67e8f9' },
  sand: { gradient: 'from-yellow-200/70 via-amber-700/40 to-slate-950', pattern: '#fde68a' },
};
