import { useEffect, useState } from 'react';
import { Search } from 'lucide-react';
import { MODRINTH_SITE_BASE } from '../../../config';
import { mergeClasses } from '../../../components/ui/mergeClasses';
import type { LoaderId, SearchHit, SortIndex } from '../api/modrinthClient';
import { useModpackSearchQuery } from '../api/queries';
import type { InstallStatus } from '../components/InstallButton';
import { ErrorBox } from '../components/ErrorBox';
import { ProjectCard } from './ProjectCard';
import { BROWSE_LIMIT, QUERY_DEBOUNCE_MS, gameVersionOptions, loaderOptions, sortOptions, toggleLoader } from './options';

export interface BrowseViewProps {
  query: string;
  onOpen: (slug: string) => void;
  onInstall?: (hit: SearchHit) => void;
  resolveStatus?: (projectId: string) => InstallStatus | undefined;
  isFavorite?: (projectId: string) => boolean;
  onToggleFavorite?: (projectId: string) => void;
}

/** The top bar's text, taken over only after it has rested for `delay` ms. */
export function useDebounced(value: string, delay: number): string {
  const [settled, setSettled] = useState(value);
  useEffect(() => {
    if (value === settled) return;
    const timer = setTimeout(() => setSettled(value), delay);
    return () => clearTimeout(timer);
  }, [value, settled, delay]);
  return settled;
}

export function BrowseView({ query, onOpen, onInstall, resolveStatus, isFavorite, onToggleFavorite }: BrowseViewProps) {
  const [sort, setSort] = useState<SortIndex>('downloads');
  const [loaders, setLoaders] = useState<LoaderId[]>([]);
  const [gameVersion, setGameVersion] = useState('');
  const debouncedQuery = useDebounced(query, QUERY_DEBOUNCE_MS);
  const search = useModpackSearchQuery({
    query: debouncedQuery,
    index: sort,
    limit: BROWSE_LIMIT,
    loaders,
    gameVersions: gameVersion ? [gameVersion] : undefined,
  });
  const filtered = loaders.length > 0 || gameVersion !== '';

  return (
    <section data-testid="browse-view" className="flex flex-col gap-6">
      <header className="flex flex-wrap items-end justify-between gap-4">
        <div>
          <div className="text-[10px] font-semibold uppercase tracking-[0.28em] text-ember-500">Modrinth</div>
          <h1 className="font-display text-2xl font-extrabold tracking-tight text-white">Browse modpacks</h1>
          <p className="text-[13px] text-ink-100/70">
            Live results from <span className="text-ember-400">{MODRINTH_SITE_BASE.replace(/^https?:\/\//, '')}</span>. Use the top search bar to filter — sorting is local.
          </p>
        </div>
        <div role="group" aria-label="Sort" className="flex gap-1 rounded-xl border border-white/5 bg-white/[0.02] p-1">
          {sortOptions.map((o) => (
            <button
              key={o.value}
              type="button"
              aria-pressed={sort === o.value}
              onClick={() => setSort(o.value)}
              className={mergeClasses(
                'rounded-lg px-3 py-1.5 text-[12px] font-medium transition-colors',
                sort === o.value ? 'bg-ember-500/15 text-white shadow-[inset_0_0_0_1px_rgba(255,107,0,0.3)]' : 'text-ink-200 hover:text-white',
              )}
            >
              {o.label}
            </button>
          ))}
        </div>
      </header>

      <div className="flex flex-wrap items-center gap-3 rounded-2xl border border-white/5 bg-white/[0.015] px-4 py-3">
        <span className="text-[10px] font-semibold uppercase tracking-wider text-ink-200">Loader</span>
        <div className="flex gap-1.5">
          {loaderOptions.map((o) => {
            const on = loaders.includes(o.value);
            return (
              <button
                key={o.value}
                type="button"
                aria-pressed={on}
                onClick={() => setLoaders((l) => toggleLoader(l, o.value))}
                className={mergeClasses(
                  'rounded-full border px-3 py-1 text-[12px] transition-colors',
                  on ? 'border-ember-500/60 bg-ember-500/15 text-ember-200' : 'border-white/10 text-ink-100 hover:border-white/20 hover:text-white',
                )}
              >
                {o.label}
              </button>
            );
          })}
        </div>
        <span className="mx-1 h-5 w-px bg-white/10" aria-hidden />
        <label className="flex items-center gap-2">
          <span className="text-[10px] font-semibold uppercase tracking-wider text-ink-200">Version</span>
          <select
            value={gameVersion}
            onChange={(e) => setGameVersion(e.target.value)}
            className="rounded-lg border border-white/10 bg-ink-900 px-2 py-1 text-[12px] text-white accent-ember-500"
          >
            <option value="">Any</option>
            {gameVersionOptions.map((v) => <option key={v} value={v}>{v}</option>)}
          </select>
        </label>
        {filtered && (
          <button
            type="button"
            onClick={() => {
              setLoaders([]);
              setGameVersion('');
            }}
            className="ml-auto text-[12px] font-medium text-ember-400 hover:text-ember-200"
          >
            Clear filters
          </button>
        )}
      </div>

      {search.error && <ErrorBox message={search.error} />}

      <div data-testid="browse-grid" className="grid grid-cols-1 gap-4 sm:grid-cols-2 lg:grid-cols-3 2xl:grid-cols-4">
        {search.loading
          ? Array.from({ length: 8 }, (_, i) => (
            <div key={i} data-testid="card-placeholder" className="h-80 animate-pulse rounded-2xl border border-white/5 bg-white/[0.03]" />
          ))
          : search.hits.map((hit, i) => (
            <ProjectCard
              key={hit.project_id || `${i}`}
              hit={hit}
              index={i}
              onOpen={onOpen}
              onInstall={onInstall}
              onToggleFavorite={onToggleFavorite}
              status={resolveStatus?.(hit.project_id)}
              favorite={isFavorite?.(hit.project_id) ?? false}
            />
          ))}
      </div>

      {!search.loading && !search.error && search.hits.length === 0 && (
        <div className="flex flex-col items-center gap-2 rounded-2xl border border-dashed border-white/10 px-6 py-12 text-center">
          <Search className="h-6 w-6 text-ink-200" aria-hidden />
          <div className="text-sm font-semibold text-white">No matches</div>
          <div className="text-[12.5px] text-ink-100/70">Try a different search term or sort order.</div>
        </div>
      )}
    </section>
  );
}
