import { useEffect, useState } from 'react';
import { isAbort, remoteFailureText } from '../../../lib/remote/failures';
import {
  fetchProject, fetchProjectVersions, searchModpacks,
  type ProjectDetails, type ProjectVersion, type SearchHit, type SearchOptions,
} from './modrinthClient';

export interface SearchState {
  hits: SearchHit[];
  loading: boolean;
  error: string | null;
}

export interface ProjectState {
  project: ProjectDetails | null;
  versions: ProjectVersion[];
  /** How many versions the platform listed (more than `versions` holds for a long history). */
  versionTotal: number;
  loading: boolean;
  error: string | null;
}

export { isAbort };

/**
 * What a search depends on, as one text. The hook re-runs only when this changes: views pass
 * a fresh options object on every render, and re-running on identity would flood a
 * rate-limited API.
 */
export function searchKey(options: SearchOptions, enabled: boolean): string {
  return [
    options.query ?? '',
    String(options.limit ?? 20),
    options.index ?? 'downloads',
    (options.loaders ?? []).join(','),
    (options.gameVersions ?? []).join(','),
    enabled ? '1' : '0',
  ].join('|');
}

/** A modpack search that follows its options; the older request is aborted on every change. */
export function useModpackSearchQuery(options: SearchOptions, enabled = true): SearchState {
  const key = searchKey(options, enabled);
  const [state, setState] = useState<SearchState>(() => ({ hits: [], loading: enabled, error: null }));

  useEffect(() => {
    if (!enabled) {
      setState({ hits: [], loading: false, error: null });
      return;
    }
    let stale = false;
    const controller = new AbortController();
    // Keeps the old hits on screen while the new ones load.
    setState((s) => ({ hits: s.hits, loading: true, error: null }));
    // The options of the render whose key changed; equal keys mean equal options.
    searchModpacks(options, controller.signal).then(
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
  }, [key]);

  return state;
}

/** One project and its versions, loaded together; a new slug drops the old project at once. */
export function useProjectQuery(slug: string | null): ProjectState {
  const [state, setState] = useState<ProjectState>(() => ({ project: null, versions: [], versionTotal: 0, loading: !!slug, error: null }));
  const [shownSlug, setShownSlug] = useState(slug);
  // Reset during render, so not even one frame shows the previous project under a new slug.
  if (shownSlug !== slug) {
    setShownSlug(slug);
    setState({ project: null, versions: [], versionTotal: 0, loading: !!slug, error: null });
  }

  useEffect(() => {
    if (!slug) {
      setState({ project: null, versions: [], versionTotal: 0, loading: false, error: null });
      return;
    }
    let stale = false;
    const controller = new AbortController();
    setState({ project: null, versions: [], versionTotal: 0, loading: true, error: null });
    Promise.all([fetchProject(slug, controller.signal), fetchProjectVersions(slug, controller.signal)]).then(
      ([project, list]) => {
        if (!stale) setState({ project, versions: list.versions, versionTotal: list.total, loading: false, error: null });
      },
      (err: unknown) => {
        if (stale || isAbort(err)) return;
        setState({ project: null, versions: [], versionTotal: 0, loading: false, error: remoteFailureText(err, 'mod-platform') });
      },
    );
    return () => {
      stale = true;
      controller.abort();
    };
  }, [slug]);

  return state;
}
