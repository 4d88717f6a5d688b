import { useEffect, useState } from 'react';
import { createExternalStore, useExternalStore, type ExternalStore } from '../../../lib/externalStore';
import {
  clearStoredSession, readStoredSession, writeStoredSession, type SessionSource,
} from '../../preferences/store/storedSession';
import { remoteFailureFacts, remoteFailureText, type FailureFacts } from '../../../lib/remote/failures';
import type { PanelSession } from '../../preferences/store/storedSession';
import { fetchOverview, isSessionRefused, loginToPanel, type Overview } from '../api/panelClient';
import { PreviewOverview } from './previewOverview';

export type SessionStatus = 'loading' | 'signed-out' | 'signed-in';

export interface SessionState {
  status: SessionStatus;
  source: SessionSource | null;
  overview: Overview | null;
  error: string | null;
  refreshing: boolean;
  /**
   * The saved panel session could not be confirmed because the panel was out of reach (no
   * connection, no answer in time, a fault of its own). The application shows with the saved
   * session and no servers; the panel is asked again when a panel view opens.
   */
  panelUnreachable: boolean;
  /** When the panel last answered with the overview on screen (ms since the epoch); null for none or the preview. */
  loadedAt: number | null;
  /**
   * The last refresh failed: the overview on screen is the answer of `loadedAt`, kept so the
   * user stays signed in, and the views date it instead of presenting it as current.
   */
  stale: boolean;
  /** How the refresh that made the overview stale failed, so the views say why as the banner does. */
  staleCause: FailureFacts | null;
}

export const SAVED_SESSION_EXPIRED = 'Saved session expired. Sign in again.';
export const PLAY_OFFLINE_HINT = 'Your installed packs can still be played.';

/** The notice shown while the panel is out of reach: what failed, and that play goes on. */
export function panelUnreachableNotice(e: unknown): string {
  return `${remoteFailureText(e, 'panel')} ${PLAY_OFFLINE_HINT}`;
}

/** What the application shows of a saved session the panel could not confirm: no servers, no plan. */
export function unconfirmedOverview(session: PanelSession): Overview {
  return { session, servers: [], subscription: null };
}

/** The time of the overview's last good answer while the one on screen is not current, else null. */
export function staleSince(s: Pick<SessionState, 'stale' | 'loadedAt' | 'source'>): number | null {
  return s.stale && s.source === 'api' ? s.loadedAt : null;
}

function messageOf(e: unknown, fallback: string): string {
  const m = e instanceof Error ? e.message : e === undefined || e === null ? '' : String(e);
  return m !== '' ? m : fallback;
}

function store(source: SessionSource, overview: Overview): void {
  try {
    writeStoredSession({ source, session: overview.session });
  } catch {
    // A full or missing storage only costs the restore at the next start.
  }
}

export interface LauncherSessionStore {
  state: ExternalStore<SessionState>;
  signIn(email: string, password: string): Promise<void>;
  signInPreview(): void;
  signOut(): void;
  refresh(): Promise<void>;
  /** Asks the panel again for a saved session it could not be reached for; nothing otherwise. */
  retryPanel(): Promise<void>;
  /** Starts the restore on first use; while detached, answers of running requests change nothing. */
  attach(): void;
  detach(): void;
}

export function createLauncherSessionStore(): LauncherSessionStore {
  const state = createExternalStore<SessionState>({
    status: 'loading', source: null, overview: null, error: null, refreshing: false, panelUnreachable: false,
    loadedAt: null, stale: false, staleCause: null,
  });
  let attached = false;
  let restoring = false;
  // Bumped by every sign-in, preview start and sign-out, so the answer of a refresh that was
  // still running then neither revives the old session nor stores its token again.
  let generation = 0;
  const patch = (p: Partial<SessionState>) => state.set((s) => ({ ...s, ...p }));
  // A fresh answer of the panel: current from now on.
  const answered = (overview: Overview): Partial<SessionState> => ({ overview, loadedAt: Date.now(), stale: false, staleCause: null });
  // What a session that is not the panel's (preview, signed out) holds: no answer to date.
  const unanswered: Partial<SessionState> = { loadedAt: null, stale: false, staleCause: null };

  const restore = async () => {
    const stored = readStoredSession();
    if (!stored) {
      patch({ status: 'signed-out' });
      return;
    }
    if (stored.source === 'preview') {
      patch({ status: 'signed-in', source: 'preview', overview: PreviewOverview, ...unanswered });
      return;
    }
    try {
      const overview = await fetchOverview(stored.session);
      if (!attached) return;
      store('api', overview);
      patch({ status: 'signed-in', source: 'api', ...answered(overview) });
    } catch (e) {
      if (!attached) return;
      // Only the panel's word that the session is not valid ends it; an outage must never
      // lock the user out of the packs already installed.
      if (isSessionRefused(e)) {
        clearStoredSession();
        patch({ status: 'signed-out', source: null, overview: null, error: SAVED_SESSION_EXPIRED });
      } else {
        patch({
          status: 'signed-in', source: 'api', overview: unconfirmedOverview(stored.session),
          error: panelUnreachableNotice(e), panelUnreachable: true, ...unanswered,
        });
      }
    }
  };

  const retryPanel = async () => {
    const s = state.get();
    if (!s.panelUnreachable || s.refreshing || s.source !== 'api' || !s.overview) return;
    const mine = generation;
    patch({ refreshing: true });
    try {
      const overview = await fetchOverview(s.overview.session);
      if (mine !== generation) return;
      store('api', overview);
      patch({ ...answered(overview), error: null, panelUnreachable: false });
    } catch (e) {
      if (mine !== generation) return;
      if (isSessionRefused(e)) {
        generation += 1;
        clearStoredSession();
        patch({ status: 'signed-out', source: null, overview: null, error: SAVED_SESSION_EXPIRED, panelUnreachable: false, ...unanswered });
      } else {
        patch({ error: panelUnreachableNotice(e) });
      }
    } finally {
      patch({ refreshing: false });
    }
  };

  const api: LauncherSessionStore = {
    state,
    async signIn(email, password) {
      generation += 1;
      patch({ error: null, status: 'loading', panelUnreachable: false });
      try {
        const session = await loginToPanel(email, password);
        const overview = await fetchOverview(session);
        store('api', overview);
        patch({ status: 'signed-in', source: 'api', ...answered(overview), error: null });
      } catch (e) {
        clearStoredSession();
        patch({ status: 'signed-out', source: null, overview: null, error: messageOf(e, 'Failed to sign in'), panelUnreachable: false, ...unanswered });
      }
    },
    signInPreview() {
      generation += 1;
      store('preview', PreviewOverview);
      patch({ status: 'signed-in', source: 'preview', overview: PreviewOverview, error: null, panelUnreachable: false, ...unanswered });
    },
    signOut() {
      generation += 1;
      clearStoredSession();
      patch({ status: 'signed-out', source: null, overview: null, error: null, panelUnreachable: false, ...unanswered });
    },
    retryPanel,
    async refresh() {
      const s = state.get();
      if (s.status !== 'signed-in' || !s.overview) return;
      if (s.panelUnreachable) {
        await retryPanel();
        return;
      }
      const mine = generation;
      patch({ error: null, refreshing: true });
      try {
        if (s.source === 'preview') {
          store('preview', PreviewOverview);
          patch({ overview: PreviewOverview });
        } else {
          const overview = await fetchOverview(s.overview.session);
          if (mine !== generation) return;
          store('api', overview);
          patch(answered(overview));
        }
      } catch (e) {
        // The user stays signed in with the last answer, which from now on is dated, not current.
        if (mine === generation) patch({ error: remoteFailureText(e, 'panel'), stale: true, staleCause: remoteFailureFacts(e, 'panel') });
      } finally {
        patch({ refreshing: false });
      }
    },
    attach() {
      attached = true;
      // Started by the first attach rather than at construction, so a store that React
      // creates and throws away during rendering never sends a request.
      if (!restoring) {
        restoring = true;
        void restore();
      }
    },
    detach() {
      attached = false;
    },
  };
  return api;
}

/** The panel token: the overview's session token while the session comes from the panel. */
export function launcherTokenOf(s: Pick<SessionState, 'source' | 'overview'>): string | null {
  return s.source === 'api' && s.overview ? s.overview.session.token : null;
}

export function useLauncherSessionStore() {
  const [api] = useState(createLauncherSessionStore);
  const state = useExternalStore(api.state);
  useEffect(() => {
    api.attach();
    return () => api.detach();
  }, [api]);
  return {
    ...state, signIn: api.signIn, signInPreview: api.signInPreview, signOut: api.signOut, refresh: api.refresh,
    retryPanel: api.retryPanel,
  };
}
