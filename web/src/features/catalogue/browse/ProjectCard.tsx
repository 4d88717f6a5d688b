import { motion } from 'motion/react';
import { Diamond, Download, Heart } from 'lucide-react';
import { mergeClasses } from '../../../components/ui/mergeClasses';
import type { SearchHit } from '../api/modrinthClient';
import { clickableProps } from '../components/ClickableCard';
import { IDLE, InstallButton, type InstallStatus } from '../components/InstallButton';
import { RemoteImage } from '../components/RemoteImage';
import { formatCount, packInitials, versionLabel } from '../lib/format';
import { LicenseBadge } from '../licences/LicenseBadge';

export interface ProjectCardProps {
  hit: SearchHit;
  index: number;
  onOpen: (slug: string) => void;
  onInstall?: (hit: SearchHit) => void;
  onToggleFavorite?: (projectId: string) => void;
  status?: InstallStatus;
  favorite?: boolean;
}

export function ProjectCard({ hit, index, onOpen, onInstall, onToggleFavorite, status = IDLE, favorite = false }: ProjectCardProps) {
  const initials = (
    <span className="absolute inset-0 flex items-center justify-center bg-gradient-to-br from-ember-500/30 via-ink-800 to-ink-950 font-display text-3xl font-extrabold tracking-tight text-white/90">
      {packInitials(hit.title)}
    </span>
  );
  return (
    <motion.div
      {...clickableProps(() => onOpen(hit.slug), hit.title)}
      data-testid="project-card"
      data-project-id={hit.project_id}
      initial={{ opacity: 0, y: 12 }}
      animate={{ opacity: 1, y: 0 }}
      transition={{ duration: 0.3, delay: Math.min(index, 12) * 0.04 }}
      whileHover={{ y: -3 }}
      className="group relative flex cursor-pointer flex-col overflow-hidden rounded-2xl border border-white/5 bg-white/[0.02] text-left outline-none transition-colors hover:border-ember-500/30 focus-visible:ring-2 focus-visible:ring-ember-400/60"
    >
      {onToggleFavorite && (
        <button
          type="button"
          aria-label={favorite ? 'Unfavorite' : 'Favorite'}
          aria-pressed={favorite}
          onClick={(e) => {
            e.stopPropagation();
            onToggleFavorite(hit.project_id);
          }}
          onKeyDown={(e) => e.stopPropagation()}
          className={mergeClasses(
            'absolute right-3 top-3 z-10 flex h-8 w-8 items-center justify-center rounded-full border backdrop-blur transition-colors',
            favorite ? 'border-rose-500/50 bg-rose-500/20 text-rose-300' : 'border-white/10 bg-black/40 text-ink-100 hover:text-white',
          )}
        >
          <Heart className={mergeClasses('h-4 w-4', favorite && 'fill-current')} aria-hidden />
        </button>
      )}
      <div className="relative aspect-[16/10] overflow-hidden bg-ink-800">
        {hit.icon_url ? (
          <>
            {/* Until the icon has loaded, and when it fails, the card looks as it does without one. */}
            <RemoteImage src={hit.icon_url} alt="" fallback={null} className="absolute inset-0 scale-150 opacity-60 blur-xl" />
            <RemoteImage
              src={hit.icon_url}
              alt=""
              fallback={initials}
              className="absolute inset-0"
              imgClassName="inset-auto left-1/2 top-1/2 h-16 w-16 -translate-x-1/2 -translate-y-1/2 rounded-xl shadow-lg"
            />
          </>
        ) : (
          initials
        )}
        <span className="pointer-events-none absolute inset-x-0 bottom-0 h-1/3 bg-gradient-to-t from-black/70 to-transparent" />
      </div>
      <div className="flex flex-1 flex-col gap-2 p-4">
        <div className="min-w-0">
          <h3 className="truncate text-[15px] font-semibold text-white">{hit.title}</h3>
          <p className="truncate text-[12px] text-ink-200">by <span className="text-ember-400">{hit.author}</span></p>
        </div>
        <p className="line-clamp-2 text-[12.5px] text-ink-100/70">{hit.description}</p>
        <div className="mt-auto flex items-center gap-3 text-[11.5px] text-ink-200">
          <span className="flex items-center gap-1"><Download className="h-3.5 w-3.5" aria-hidden />{formatCount(hit.downloads)}</span>
          <span className="flex items-center gap-1"><Heart className="h-3.5 w-3.5" aria-hidden />{formatCount(hit.follows)}</span>
          <span className="ml-auto flex min-w-0 items-center gap-1 font-mono"><Diamond className="h-3.5 w-3.5 shrink-0" aria-hidden /><span className="truncate">{versionLabel(hit)}</span></span>
        </div>
        {hit.license ? <div><LicenseBadge license={hit.license} /></div> : null}
        {onInstall && <InstallButton status={status} onInstall={() => onInstall(hit)} className="w-full" />}
      </div>
    </motion.div>
  );
}
