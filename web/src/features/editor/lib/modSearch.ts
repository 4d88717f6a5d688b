import { useEffect, useState } from 'react';
import { MODRINTH_API_BASE } from '../../../config';
import { getJson } from '../../../lib/remote/boundedFetch';
import { remoteFailureText } from '../../../lib/remote/failures';
import { hitsOf, type SearchHit } from '../../catalogue/api/modrinthClient';
import { isAbort } from '../../catalogue/api/queries';

export interface ModSearchOptions {
  query: string;
  loader?: string;
  mcVersion?: string;
  limit?: number;
  enabled?: boolean;
}

export interface ModSearchState {
  hits: SearchHit[];
  loading: boolean;
  error: string | null;
}

// neoforge before forge: "neoforge 21.1" contains both words.
const LOADER_IDS = ['neoforge', 'forge', 'fabric', 'quilt'] as const;

/** The loader id a library loader text names ("fabric 0.15.11" → "fabric"), as the back end reads it. */
export function extractLoaderId(loader: string | null | undefined): string | null {
  if (!loader) return null;
  const lower = loader.toLowerCase();
  return LOADER_IDS.find((id) => lower.includes(id)) ?? null;
}

/** The mod search address: `limit`, `index`, `facets`, then `query` when not blank. Never an offset. */
export function modSearchUrl(options: ModSearchOptions, base: string = MODRINTH_API_BASE): string {
  const facets: string[][] = [['project_type:mod']];
  const loaderId = extractLoaderId(options.loader);
  if (loaderId) facets.push([`categories:${loaderId}`]);
  if (options.mcVersion) facets.push([`versions:${options.mcVersion}`]);
  const params = new URLSearchParams();
  params.set('limit', String(options.limit ?? 18));
  params.set('index', 'relevance');
  params.set('facets', JSON.stringify(facets));
  const query = options.query.trim();
  if (query !== '') params.set('query', query);
  return `${base}/search?${params.toString()}`;
}

export function modSearchKey(options: ModSearchOptions): string {
  const enabled = options.enabled ?? true;
  return [options.query, options.loader ?? '', options.mcVersion ?? '', String(options.limit ?? 18), enabled ? '1' : '0'].join('|');
}

async function searchMods(options: ModSearchOptions, signal: AbortSignal): Promise<SearchHit[]> {
  const body = await getJson(modSearchUrl(options), 'mod-platform', { headers: { Accept: 'application/json' }, signal, credentials: 'omit' });
  return hitsOf(body, options.limit ?? 18);
}

/** Mods that fit a pack, searched again only when the key of the options changes. */
export function useModSearchQuery(options: ModSearchOptions): ModSearchState {
  const enabled = options.enabled ?? true;
  const key = modSearchKey(options);
  const [state, setState] = useState<ModSearchState>(() => ({ hits: [], loading: enabled, error: null }));

  useEffect(() => {
    if (!enabled) {
      setState({ hits: [], loading: false, error: null });
      return;
    }
    let stale = false;
    const controller = new AbortController();
    setState((s) => ({ hits: s.hits, loading: true, error: null }));
    searchMods(options, controller.signal).then(
      (hits) => {
        if (!stale) setState({ hits, loading: false, error: null });
      },
      (err: unknown) => {
        if (stale || isAbort(err)) return;
        setState({ hits: [], loading: false, error: remoteFailureText(err, 'mod-platform') });
      },
    );
    return () => {
      stale = true;
      controller.abort();
    };
    // The key stands for the options: equal keys mean equal options.
  }, [key]);

  return state;
}

export type ModRowState = 'added' | 'installed' | 'adding' | 'idle';

/** A hit added in this dialog outranks one the pack already had, which outranks a running add. */
export function modRowState(projectId: string, added: ReadonlySet<string>, installed: ReadonlySet<string>, adding: string | null): ModRowState {
  if (added.has(projectId)) return 'added';
  if (installed.has(projectId)) return 'installed';
  if (adding === projectId) return 'adding';
  return 'idle';
}
