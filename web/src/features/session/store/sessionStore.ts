import { useEffect, useState } from 'react';
import { createExternalStore, useExternalStore, type ExternalStore } from '../../../lib/externalStore';
import {
  clearStoredSession, readStoredSession, writeStoredSession, type SessionSource,
} from '../../preferences/store/storedSession';
import { fetchOverview, loginToPanel, type Overview } from '../api/panelClient';
import { PreviewOverview } from './previewOverview';

export type SessionStatus = 'loading' | 'signed-out' | 'signed-in';

export interface SessionState {
  status: SessionStatus;
  source: SessionSource | null;
  overview: Overview | null;
  error: string | null;
  refreshing: boolean;
}

export const SAVED_SESSION_EXPIRED = 'Saved session expired. Sign in again.';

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
  /** Starts the restore on first use; while detached, answers of running requests change nothing. */
  attach(): void;
  detach(): void;
}

export function createLauncherSessionStore(): LauncherSessionStore {
  const state = createExternalStore<SessionState>({
    status: 'loading', source: null, overview: null, error: null, refreshing: false,
  });
  let attached = false;
  let restoring = false;
  // Bumped by every sign-in, preview start and sign-out, so the answer of a refresh that was
  // still running then neither revives the old session nor stores its token again.
  let generation = 0;
  const patch = (p: Partial<SessionState>) => state.set((s) => ({ ...s, ...p }));

  const restore = async () => {
    const stored = readStoredSession();
    if (!stored) {
      patch({ status: 'signed-out' });
      return;
    }
    if (stored.source === 'preview') {
      patch({ status: 'signed-in', source: 'preview', overview: PreviewOverview });
      return;
    }
    try {
      const overview = await fetchOverview(stored.session);
      if (!attached) return;
      store('api', overview);
      patch({ status: 'signed-in', source: 'api', overview });
    } catch {
      if (!attached) return;
      clearStoredSession();
      patch({ status: 'signed-out', source: null, overview: null, error: SAVED_SESSION_EXPIRED });
    }
  };

  const api: LauncherSessionStore = {
    state,
    async signIn(email, password) {
      generation += 1;
      patch({ error: null, status: 'loading' });
      try {
        const session = await loginToPanel(email, password);
        const overview = await fetchOverview(session);
        store('api', overview);
        patch({ status: 'signed-in', source: 'api', overview, error: null });
      } catch (e) {
        clearStoredSession();
        patch({ status: 'signed-out', source: null, overview: null, error: messageOf(e, 'Failed to sign in') });
      }
    },
    signInPreview() {
      generation += 1;
      store('preview', PreviewOverview);
      patch({ status: 'signed-in', source: 'preview', overview: PreviewOverview, error: null });
    },
    signOut() {
      generation += 1;
      clearStoredSession();
      patch({ status: 'signed-out', source: null, overview: null, error: null });
    },
    async refresh() {
      const s = state.get();
      if (s.status !== 'signed-in' || !s.overview) return;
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
          patch({ overview });
        }
      } catch (e) {
        if (mine === generation) patch({ error: messageOf(e, 'Failed to refresh') });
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
  return { ...state, signIn: api.signIn, signInPreview: api.signInPreview, signOut: api.signOut, refresh: api.refresh };
}
