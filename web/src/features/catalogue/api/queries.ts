import { useEffect, useRef, useState } from 'react';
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

/** A search sent before the view that shows it was drawn, and its outcome once it has one. */
interface SentAhead {
  key: string;
  sentAt: number;
  answer: Promise<SearchHit[]>;
  outcome: { hits: SearchHit[] } | { error: unknown } | null;
  settled: Promise<void>;
}

const sentAhead = new Map<string, SentAhead>();
// An answer sent ahead that no view took soon enough is old news: the view asks again.
const SENT_AHEAD_FRESH_MS = 30_000;

/**
 * Sends a search now, for a view about to be drawn (the first view, while the page is still
 * starting). The first query of that view with the same options takes this answer instead of
 * asking again; each answer is taken once. Settles (never fails) once the answer is in.
 */
export function sendSearchAhead(options: SearchOptions): Promise<void> {
  const key = searchKey(options, true);
  const sent = sentAhead.get(key);
  if (sent) return sent.settled;
  const answer = searchModpacks(options);
  const entry: SentAhead = {
    key, sentAt: Date.now(), answer, outcome: null,
    settled: answer.then((hits) => { entry.outcome = { hits }; }, (error: unknown) => { entry.outcome = { error }; }),
  };
  sentAhead.set(key, entry);
  return entry.settled;
}

function takeSentAhead(key: string): SentAhead | null {
  const entry = sentAhead.get(key);
  if (!entry) return null;
  sentAhead.delete(key);
  return Date.now() - entry.sentAt <= SENT_AHEAD_FRESH_MS ? entry : null;
}

function settled(outcome: { hits: SearchHit[] } | { error: unknown }): SearchState {
  return 'hits' in outcome
    ? { hits: outcome.hits, loading: false, error: null }
    : { hits: [], loading: false, error: remoteFailureText(outcome.error, 'mod-platform') };
}

/** A modpack search that follows its options; the older request is aborted on every change. */
export function useModpackSearchQuery(options: SearchOptions, enabled = true): SearchState {
  const key = searchKey(options, enabled);
  // A search sent ahead with the options of the first render: its answer, if already here, is
  // drawn at once; otherwise the first run of the effect waits for it instead of asking again.
  const [ahead] = useState(() => {
    const entry = enabled ? takeSentAhead(key) : null;
    return entry && { entry, shownAtStart: entry.outcome !== null };
  });
  const [state, setState] = useState<SearchState>(() =>
    ahead?.entry.outcome ? settled(ahead.entry.outcome) : { hits: [], loading: enabled, error: null });
  const aheadUnused = useRef(ahead);

  useEffect(() => {
    const taken = aheadUnused.current?.entry.key === key ? aheadUnused.current : null;
    aheadUnused.current = null;
    if (!enabled) {
      setState({ hits: [], loading: false, error: null });
      return;
    }
    if (taken?.shownAtStart) return;
    let stale = false;
    const controller = new AbortController();
    // Keeps the old hits on screen while the new ones load.
    setState((s) => ({ hits: s.hits, loading: true, error: null }));
    // The options of the render whose key changed; equal keys mean equal options.
    (taken ? taken.entry.answer : searchModpacks(options, controller.signal)).then(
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
