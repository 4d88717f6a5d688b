import { useCallback, useEffect, useRef, useState } from 'react';
import { fetchServerHealth, panelErrorInfo, type PanelErrorInfo } from '../../session/api/panelClient';

export interface Incident {
  id: string;
  type: string;
  severity: string;
  detectedAt: string;
  resolvedAt: string | null;
  autoFixApplied: string | null;
  detail: unknown;
}

export interface ServerHealth {
  overall: string;
  active: Incident[];
  recentResolved: Incident[];
}

export interface HealthQueryState {
  health: ServerHealth | null;
  loading: boolean;
  error: PanelErrorInfo | null;
}

export const PREVIEW_HEALTH_ERROR: PanelErrorInfo = { code: 'PREVIEW', message: 'Sign in to load server health.' };

export type HealthFetcher = (token: string, serverId: string, signal: AbortSignal) => Promise<unknown>;

// Lists the views walk must be lists, whatever the panel sent.
function asHealth(reply: unknown): ServerHealth | null {
  if (reply === null || typeof reply !== 'object' || Array.isArray(reply)) return null;
  const r = reply as Record<string, unknown>;
  const incidents = (v: unknown) => (Array.isArray(v) ? v.filter((i) => i !== null && typeof i === 'object') as Incident[] : []);
  return { overall: typeof r.overall === 'string' ? r.overall : '', active: incidents(r.active), recentResolved: incidents(r.recentResolved) };
}

/**
 * One card's health: fetched whenever the box is open and its inputs change. Each fetch
 * replaces the controller; an answer whose controller is no longer the current one (aborted,
 * or overtaken) changes nothing, since aborts arrive as ordinary NETWORK failures.
 */
export function useServerHealthQuery(
  token: string | null, serverId: string | null, enabled: boolean,
  fetcher: HealthFetcher = fetchServerHealth,
) {
  const [state, setState] = useState<HealthQueryState>({ health: null, loading: false, error: null });
  const current = useRef<AbortController | null>(null);
  const inputs = useRef({ token, serverId, enabled });
  inputs.current = { token, serverId, enabled };

  const run = useCallback(async () => {
    current.current?.abort();
    current.current = null;
    const { token: t, serverId: id, enabled: on } = inputs.current;
    if (!on || !t || !id) {
      setState({ health: null, loading: false, error: t ? null : PREVIEW_HEALTH_ERROR });
      return;
    }
    const controller = new AbortController();
    current.current = controller;
    setState((s) => ({ ...s, loading: true, error: null }));
    try {
      const reply = await fetcher(t, id, controller.signal);
      if (current.current !== controller) return;
      current.current = null;
      const health = asHealth(reply);
      setState(health
        ? { health, loading: false, error: null }
        : { health: null, loading: false, error: { code: 'UNKNOWN', message: 'Failed to load health' } });
    } catch (e) {
      if (current.current !== controller) return;
      current.current = null;
      const info = panelErrorInfo(e);
      setState({ health: null, loading: false, error: info.message ? info : { code: info.code, message: 'Failed to load health' } });
    }
  }, [fetcher]);

  useEffect(() => {
    if (!enabled) return;
    void run();
    return () => {
      current.current?.abort();
      current.current = null;
    };
  }, [enabled, token, serverId, run]);

  return { ...state, refresh: run };
}
