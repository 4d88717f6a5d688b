import { motion } from 'motion/react';
import { Diamond, Download } from 'lucide-react';
import type { SearchHit, SearchOptions } from '../api/modrinthClient';
import { sendSearchAhead, useModpackSearchQuery } from '../api/queries';
import { clickableProps } from '../components/ClickableCard';
import { ErrorBox } from '../components/ErrorBox';
import { IDLE, InstallButton, type InstallStatus } from '../components/InstallButton';
import { RemoteImage } from '../components/RemoteImage';
import { timeAgo } from '../lib/format';
import { HeroCarousel } from './HeroCarousel';
import { PackIcon } from './PackIcon';
import { toPackCard, type PackCard } from './packCard';
import type { HeroTarget } from './slides';

export interface DiscoverViewProps {
  query: string;
  onOpen: (card: PackCard) => void;
  onOpenBySlug: (slug: string) => void;
  onInstall?: (card: PackCard) => void;
  resolveStatus?: (projectId: string) => InstallStatus | undefined;
  onHeroCta: (target: HeroTarget) => void;
  onViewAll: () => void;
}

const FEATURED_COUNT = 4;

// The three sections' searches, for the search text typed (none when the view first shows).
const featuredSearch = (query: string): SearchOptions => ({ query, index: 'follows', limit: FEATURED_COUNT });
const popularSearch = (query: string): SearchOptions => ({ query, index: 'downloads', limit: 5 });
const freshSearch = (query: string): SearchOptions => ({ query, index: 'updated', limit: 4 });

/**
 * Sends the view's three searches before it is drawn, when it is the first view: their answers
 * travel while the page builds itself, and the view draws them as soon as it shows.
 */
export function sendDiscoverSearchesAhead(): void {
  for (const search of [featuredSearch, popularSearch, freshSearch]) void sendSearchAhead(search(''));
}

function SectionHeading({ title, onViewAll }: { title: string; onViewAll?: () => void }) {
  return (
    <div className="flex items-center justify-between">
      <h2 className="font-display text-lg font-extrabold tracking-tight text-white">{title}</h2>
      {onViewAll && (
        <button type="button" onClick={onViewAll} className="text-[12px] font-semibold text-ember-400 hover:text-ember-200">View all</button>
      )}
    </div>
  );
}

export function DiscoverView({ query, onOpen, onOpenBySlug, onInstall, resolveStatus, onHeroCta, onViewAll }: DiscoverViewProps) {
  const q = query.trim();
  const featured = useModpackSearchQuery(featuredSearch(q));
  const popular = useModpackSearchQuery(popularSearch(q));
  const fresh = useModpackSearchQuery(freshSearch(q));
  const featuredCards = featured.hits.map((h, i) => toPackCard(h, i));
  const popularCards = popular.hits.map((h, i) => toPackCard(h, FEATURED_COUNT + i));

  return (
    <div data-testid="discover-view" className="flex flex-col gap-7">
      <HeroCarousel onCta={onHeroCta} />
      <div className="grid grid-cols-1 gap-7 xl:grid-cols-[minmax(0,1fr)_300px]">
        <div className="flex min-w-0 flex-col gap-7">
          <section data-testid="featured-section" className="flex flex-col gap-3">
            <SectionHeading title="Featured Modpacks" onViewAll={onViewAll} />
            {featured.error ? (
              <ErrorBox message={featured.error} />
            ) : (
              <div className="grid grid-cols-2 gap-4 md:grid-cols-3 xl:grid-cols-4">
                {featured.loading
                  ? Array.from({ length: 4 }, (_, i) => <div key={i} className="h-64 animate-pulse rounded-2xl bg-white/[0.04]" />)
                  : featuredCards.map((card, i) => <FeaturedCard key={card.id || i} card={card} index={i} onOpen={onOpen} />)}
              </div>
            )}
          </section>
          <section data-testid="popular-section" className="flex flex-col gap-3">
            {/* Its "View all" leads to Browse as well: the most downloaded packs are Browse's default order. */}
            <SectionHeading title="Popular Modpacks" onViewAll={onViewAll} />
            {popular.error ? (
              <ErrorBox message={popular.error} />
            ) : (
              <PopularTable cards={popularCards} loading={popular.loading} onOpen={onOpen} onInstall={onInstall} resolveStatus={resolveStatus} />
            )}
          </section>
        </div>
        <aside className="xl:sticky xl:top-5 xl:self-start">
          <FreshUpdates hits={fresh.hits} loading={fresh.loading} error={fresh.error} onOpenBySlug={onOpenBySlug} />
        </aside>
      </div>
    </div>
  );
}

function FeaturedCard({ card, index, onOpen }: { card: PackCard; index: number; onOpen: (card: PackCard) => void }) {
  return (
    <motion.button
      type="button"
      data-testid="featured-card"
      onClick={() => onOpen(card)}
      initial={{ opacity: 0, y: 14 }}
      animate={{ opacity: 1, y: 0 }}
      transition={{ duration: 0.35, delay: 0.06 * index }}
      whileHover={{ y: -4 }}
      className="flex flex-col overflow-hidden rounded-2xl border border-white/5 bg-white/[0.02] text-left hover:border-ember-500/30"
    >
      <PackIcon pack={card} size="lg" className="aspect-video h-auto" />
      <div className="flex flex-1 flex-col gap-1.5 p-3.5">
        <div className="truncate text-[14px] font-semibold text-white">{card.name}</div>
        <div className="truncate text-[12px] text-ink-200">by <span className="text-ember-400">{card.author}</span></div>
        <p className="line-clamp-2 text-[12px] text-ink-100/70">{card.description}</p>
        <div className="mt-auto flex items-center gap-3 pt-1 text-[11.5px] text-ink-200">
          <span className="flex items-center gap-1"><Download className="h-3.5 w-3.5" aria-hidden />{card.downloads}</span>
          <span className="flex min-w-0 items-center gap-1 font-mono"><Diamond className="h-3.5 w-3.5 shrink-0" aria-hidden /><span className="truncate">{card.version}</span></span>
        </div>
      </div>
    </motion.button>
  );
}

const POPULAR_COLUMNS = 'grid grid-cols-[1.7fr_0.7fr_0.55fr_0.45fr_120px] items-center gap-3';

interface PopularTableProps {
  cards: PackCard[];
  loading: boolean;
  onOpen: (card: PackCard) => void;
  onInstall?: (card: PackCard) => void;
  resolveStatus?: (projectId: string) => InstallStatus | undefined;
}

function PopularTable({ cards, loading, onOpen, onInstall, resolveStatus }: PopularTableProps) {
  return (
    <div data-testid="popular-table" className="overflow-hidden rounded-2xl border border-white/5 bg-white/[0.015]">
      <div className={`${POPULAR_COLUMNS} border-b border-white/5 px-4 py-2 text-[10px] font-semibold uppercase tracking-wider text-ink-200`}>
        <span>Name</span><span>Author</span><span>Downloads</span><span>Version</span><span />
      </div>
      {loading
        ? Array.from({ length: 5 }, (_, i) => <div key={i} className="mx-4 my-3 h-10 animate-pulse rounded-lg bg-white/[0.04]" />)
        : cards.map((card, i) => (
          <motion.div
            key={card.id || i}
            {...clickableProps(() => onOpen(card), card.name)}
            data-testid="popular-row"
            initial={{ opacity: 0, y: 8 }}
            animate={{ opacity: 1, y: 0 }}
            transition={{ duration: 0.3, delay: 0.05 * i }}
            className={`${POPULAR_COLUMNS} table-row-hover cursor-pointer px-4 py-2.5 outline-none focus-visible:bg-white/[0.04] focus-visible:ring-2 focus-visible:ring-inset focus-visible:ring-ember-400/60`}
          >
            <div className="flex min-w-0 items-center gap-3">
              <PackIcon pack={card} size="md" className="rounded-lg" />
              <div className="min-w-0">
                <div className="truncate text-[13px] font-semibold text-white">{card.name}</div>
                <div className="truncate text-[12px] text-ink-100/60">{card.description}</div>
              </div>
            </div>
            <span className="truncate text-[12.5px] text-ink-100">{card.author}</span>
            <span className="font-mono text-[12px] text-ink-100">{card.downloads}</span>
            <span className="truncate font-mono text-[12px] text-ink-100">{card.version}</span>
            <InstallButton
              className="w-24"
              status={resolveStatus?.(card.id) ?? IDLE}
              onInstall={() => (onInstall ? onInstall(card) : onOpen(card))}
            />
          </motion.div>
        ))}
    </div>
  );
}

interface FreshProps {
  hits: SearchHit[];
  loading: boolean;
  error: string | null;
  onOpenBySlug: (slug: string) => void;
}

function Hills() {
  return (
    <span className="absolute inset-0 bg-gradient-to-br from-ember-400 to-ember-700">
      <svg viewBox="0 0 64 56" aria-hidden className="absolute inset-0 h-full w-full">
        <circle cx="46" cy="18" r="7" fill="#ffe2cc" opacity="0.85" />
        <path d="M0 44 L18 30 L32 40 L46 28 L64 42 L64 56 L0 56 Z" fill="#1a0a02" opacity="0.8" />
        <path d="M0 50 L22 40 L40 48 L64 38 L64 56 L0 56 Z" fill="#070708" opacity="0.9" />
      </svg>
    </span>
  );
}

function FreshUpdates({ hits, loading, error, onOpenBySlug }: FreshProps) {
  return (
    <section data-testid="fresh-section" className="flex flex-col gap-3 rounded-2xl border border-white/5 bg-white/[0.015] p-4">
      <div className="flex items-center justify-between">
        <h2 className="font-display text-base font-extrabold tracking-tight text-white">Fresh updates</h2>
        <span className="text-[10px] font-semibold uppercase tracking-wider text-ink-200">Modrinth</span>
      </div>
      {error && <ErrorBox message={error} />}
      {loading ? (
        Array.from({ length: 3 }, (_, i) => <div key={i} className="h-14 animate-pulse rounded-lg bg-white/[0.04]" />)
      ) : (
        hits.map((hit, i) => (
          <motion.button
            key={hit.project_id || i}
            type="button"
            data-testid="fresh-row"
            onClick={() => onOpenBySlug(hit.slug)}
            initial={{ opacity: 0, x: 12 }}
            animate={{ opacity: 1, x: 0 }}
            transition={{ duration: 0.32, delay: 0.07 * i }}
            whileHover={{ x: 2 }}
            className="flex items-center gap-3 rounded-lg p-1 text-left hover:bg-white/[0.03]"
          >
            <span className="relative block h-14 w-16 shrink-0 overflow-hidden rounded-lg">
              {hit.icon_url ? (
                <>
                  <RemoteImage src={hit.icon_url} alt="" fallback={null} className="absolute inset-0 scale-150 opacity-50 blur-md" />
                  <RemoteImage
                    src={hit.icon_url}
                    alt=""
                    fallback={<Hills />}
                    className="absolute inset-0"
                    imgClassName="inset-auto left-1/2 top-1/2 h-10 w-10 -translate-x-1/2 -translate-y-1/2 rounded-md"
                  />
                </>
              ) : (
                <Hills />
              )}
            </span>
            <span className="min-w-0">
              <span className="line-clamp-2 text-[13px] font-semibold text-white">{hit.title}</span>
              <span className="block truncate text-[11.5px] text-ink-200">
                {timeAgo(hit.date_modified || hit.date_created)} • by {hit.author}
              </span>
            </span>
          </motion.button>
        ))
      )}
      {!loading && !error && hits.length === 0 && <p className="text-[12.5px] text-ink-100/60">No recent activity.</p>}
    </section>
  );
}
