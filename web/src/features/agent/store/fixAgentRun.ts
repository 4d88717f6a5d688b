import { useRef, useState } from 'react';
import { createExternalStore, useExternalStore, type ExternalStore } from '../../../lib/externalStore';
import { PanelApiError, runFixAgent, type PanelErrorCode } from '../../session/api/panelClient';

export const DEFAULT_AGENT_GOAL = 'Make the pack boot validate=ok.';

export interface TraceEntry {
  iteration: number;
  kind: string;
  tool?: string;
  text?: string;
  args?: unknown;
  result?: unknown;
}

export interface AgentResult {
  iterations: number;
  durationSeconds: number;
  hitBudget: boolean;
  finalText: string;
  trace: TraceEntry[];
}

export type AgentRunState =
  | { kind: 'idle' }
  | { kind: 'running'; serverId: string }
  | { kind: 'done'; serverId: string; result: AgentResult }
  | { kind: 'error'; serverId: string; code: PanelErrorCode; message: string };

export type AgentRunner = (token: string, serverId: string, body: { goal: string }, signal: AbortSignal) => Promise<unknown>;

export interface FixAgentRun {
  state: ExternalStore<AgentRunState>;
  start(serverId: string, body: { goal: string }): Promise<void>;
  cancel(): void;
  reset(): void;
}

// The views walk the trace; anything that is not a list is an empty one.
function asResult(reply: unknown): AgentResult {
  const r = (reply !== null && typeof reply === 'object' ? reply : {}) as Record<string, unknown>;
  return {
    iterations: r.iterations as number,
    durationSeconds: r.durationSeconds as number,
    hitBudget: r.hitBudget === true,
    finalText: typeof r.finalText === 'string' ? r.finalText : '',
    trace: Array.isArray(r.trace) ? (r.trace.filter((e) => e !== null && typeof e === 'object') as TraceEntry[]) : [],
  };
}

/**
 * The agent run of the shell. `token` is read at each start, so a sign-in after the store was
 * made counts. Every start, cancel and reset moves the run counter on; an answer that comes
 * back under an older count belongs to a run the user left and is dropped.
 */
export function createFixAgentRun(token: () => string | null, runner: AgentRunner = runFixAgent): FixAgentRun {
  const state = createExternalStore<AgentRunState>({ kind: 'idle' });
  let controller: AbortController | null = null;
  let run = 0;

  return {
    state,
    async start(serverId, body) {
      run += 1;
      const mine = run;
      const t = token();
      if (!t) {
        controller?.abort();
        controller = null;
        state.set({ kind: 'error', serverId, code: 'UNAUTHORIZED', message: 'Sign in to run the modpack agent.' });
        return;
      }
      controller?.abort();
      const own = new AbortController();
      controller = own;
      state.set({ kind: 'running', serverId });
      try {
        const reply = await runner(t, serverId, { goal: body.goal }, own.signal);
        if (mine !== run || own.signal.aborted) return;
        controller = null;
        state.set({ kind: 'done', serverId, result: asResult(reply) });
      } catch (e) {
        if (mine !== run || own.signal.aborted) return;
        controller = null;
        if (e instanceof PanelApiError) {
          state.set({ kind: 'error', serverId, code: e.code, message: e.message });
        } else {
          const message = e instanceof Error && e.message ? e.message : 'Agent run failed';
          state.set({ kind: 'error', serverId, code: 'UNKNOWN', message });
        }
      }
    },
    cancel() {
      run += 1;
      controller?.abort();
      controller = null;
      state.set({ kind: 'idle' });
    },
    reset() {
      run += 1;
      controller = null;
      state.set({ kind: 'idle' });
    },
  };
}

export function useFixAgentRun(token: string | null) {
  const tokenRef = useRef(token);
  tokenRef.current = token;
  const [api] = useState(() => createFixAgentRun(() => tokenRef.current));
  const state = useExternalStore(api.state);
  return { state, start: api.start, cancel: api.cancel, reset: api.reset };
}

export type FixAgentRunApi = ReturnType<typeof useFixAgentRun>;
