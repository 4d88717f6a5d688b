import { useEffect, useState } from 'react';
import { holdSubscriptions, type LaunchOptions, type LogLine, type McInstallProgress } from '../../../bridge';
import { createExternalStore, useExternalStore, type ExternalStore } from '../../../lib/externalStore';
import { bridgeBackend, errorText, type GameBackend } from '../api/backend';

export const CONSOLE_LINE_LIMIT = 500;
/** The console's text in characters at most: a game printing huge lines must not keep the page's memory. */
export const CONSOLE_TEXT_LIMIT = 4 * 1024 * 1024;

export type GameSessionState =
  | { kind: 'starting'; sessionId: string }
  | { kind: 'running'; sessionId: string; pid: number }
  | { kind: 'exited'; sessionId: string; code: number | null }
  | { kind: 'killed'; sessionId: string }
  // `pid` stays when a failure arrives while the game still runs, so it can still be stopped.
  | { kind: 'error'; sessionId: string; message: string; pid?: number };

/** A console line with a key that stays with it while older lines fall off the top. */
export interface ConsoleLine extends LogLine {
  key: number;
}

export interface GameState {
  session: GameSessionState | null;
  lines: ConsoleLine[];
  install: McInstallProgress | null;
  consoleOpen: boolean;
}

export interface GameSessionStore {
  state: ExternalStore<GameState>;
  launch(options: LaunchOptions): Promise<void>;
  kill(): Promise<void>;
  openConsole(): void;
  closeConsole(): void;
  clearLines(): void;
  attach(): () => void;
}

export interface GameDeps {
  backend?: GameBackend;
  /** Runs the line flush before the next paint; tests pass their own. */
  schedule?: (flush: () => void) => void;
}

const LINE_KINDS = new Set(['stdout', 'stderr', 'system']);

function defaultSchedule(flush: () => void): void {
  if (typeof requestAnimationFrame === 'function') requestAnimationFrame(() => flush());
  else setTimeout(flush, 16);
}

/**
 * The console's lines after a batch: the newest CONSOLE_LINE_LIMIT, and fewer when their text
 * passes CONSOLE_TEXT_LIMIT (the newest line always stays). Lines that fall off are no longer
 * referenced, so their text can be freed.
 */
export function keepNewest(lines: readonly ConsoleLine[], batch: readonly ConsoleLine[]): ConsoleLine[] {
  const all = lines.length + batch.length;
  let from = Math.max(0, all - CONSOLE_LINE_LIMIT);
  const at = (i: number) => (i < lines.length ? lines[i] : batch[i - lines.length]);
  let chars = 0;
  for (let i = all - 1; i >= from; i -= 1) {
    chars += at(i).line.length;
    if (chars > CONSOLE_TEXT_LIMIT && i < all - 1) {
      from = i + 1;
      break;
    }
  }
  const out: ConsoleLine[] = [];
  for (let i = from; i < all; i += 1) out.push(at(i));
  return out;
}

/** Whether Stop applies: while the game starts or runs, or a later failure left its process known. */
export function canStop(session: GameSessionState | null): boolean {
  if (!session) return false;
  return session.kind === 'starting' || session.kind === 'running' || (session.kind === 'error' && session.pid !== undefined);
}

function runningPid(session: GameSessionState | null): number | undefined {
  if (session?.kind === 'running') return session.pid;
  if (session?.kind === 'error') return session.pid;
  return undefined;
}

export function createGameSessionStore(deps: GameDeps = {}): GameSessionStore {
  const backend = deps.backend ?? bridgeBackend;
  const schedule = deps.schedule ?? defaultSchedule;
  const state = createExternalStore<GameState>({ session: null, lines: [], install: null, consoleOpen: false });
  // Kept outside the rendered state: events can arrive before launch_instance answers.
  let currentId: string | null = null;
  // Lines wait here for the next frame; a flood costs one render per frame, and the wait is
  // bounded like the console itself.
  let pending: ConsoleLine[] = [];
  let pendingChars = 0;
  let flushQueued = false;
  let nextKey = 1;

  const patch = (p: Partial<GameState>) => state.set((s) => ({ ...s, ...p }));

  const flush = () => {
    flushQueued = false;
    if (pending.length === 0) return;
    const batch = pending;
    pending = [];
    pendingChars = 0;
    state.set((s) => ({ ...s, lines: keepNewest(s.lines, batch) }));
  };

  const onLine = (payload: unknown) => {
    const p = payload as Partial<LogLine> | null;
    if (!p || p.sessionId !== currentId || currentId === null) return;
    if (typeof p.line !== 'string' || typeof p.kind !== 'string') return;
    const kind = (LINE_KINDS.has(p.kind) ? p.kind : 'stdout') as LogLine['kind'];
    pending.push({ sessionId: p.sessionId, kind, line: p.line, key: nextKey++ });
    pendingChars += p.line.length;
    // Trimmed in halves, so a flood between two frames costs a constant per line.
    if (pending.length >= 2 * CONSOLE_LINE_LIMIT || pendingChars > 2 * CONSOLE_TEXT_LIMIT) {
      pending = keepNewest([], pending);
      pendingChars = pending.reduce((n, l) => n + l.line.length, 0);
    }
    if (!flushQueued) {
      flushQueued = true;
      schedule(flush);
    }
  };

  const onLifecycle = (payload: unknown) => {
    const p = payload as Record<string, unknown> | null;
    if (!p || p.sessionId !== currentId || currentId === null) return;
    const sessionId = currentId;
    switch (p.status) {
      case 'started':
        if (typeof p.pid === 'number') patch({ session: { kind: 'running', sessionId, pid: p.pid } });
        return;
      case 'exited':
        patch({ session: { kind: 'exited', sessionId, code: typeof p.code === 'number' ? p.code : null } });
        return;
      case 'killed':
        patch({ session: { kind: 'killed', sessionId } });
        return;
      case 'error':
        patch({ session: { kind: 'error', sessionId, message: typeof p.message === 'string' ? p.message : String(p.message) } });
        return;
      default:
    }
  };

  const onInstall = (payload: unknown) => {
    const p = payload as McInstallProgress | null;
    if (!p || p.sessionId !== currentId || currentId === null) return;
    patch({ install: p });
  };

  // A failure for a session that is no longer the current one must not overwrite the new one.
  const failCurrent = (sessionId: string, e: unknown) => {
    if (sessionId !== currentId) return;
    const message = errorText(e);
    state.set((s) => {
      const pid = s.session?.sessionId === sessionId ? runningPid(s.session) : undefined;
      return { ...s, session: pid === undefined ? { kind: 'error', sessionId, message } : { kind: 'error', sessionId, message, pid } };
    });
  };

  const api: GameSessionStore = {
    state,
    async launch(options) {
      const sessionId = options.sessionId;
      currentId = sessionId;
      pending = [];
      pendingChars = 0;
      patch({ lines: [], install: null, session: { kind: 'starting', sessionId }, consoleOpen: true });
      try {
        await backend.launchInstance(options);
      } catch (e) {
        failCurrent(sessionId, e);
      }
    },
    async kill() {
      const sessionId = currentId;
      if (sessionId === null) return;
      try {
        await backend.killInstance(sessionId);
      } catch (e) {
        failCurrent(sessionId, e);
      }
    },
    openConsole: () => patch({ consoleOpen: true }),
    closeConsole: () => patch({ consoleOpen: false }),
    clearLines() {
      pending = [];
      pendingChars = 0;
      patch({ lines: [] });
    },
    attach() {
      const gone = { current: false };
      const guard = (h: (p: unknown) => void) => (p: unknown) => {
        if (!gone.current) h(p);
      };
      return holdSubscriptions([
        () => backend.onLaunchLine(guard(onLine)),
        () => backend.onLaunchLifecycle(guard(onLifecycle)),
        () => backend.onLaunchInstall(guard(onInstall)),
      ], gone);
    },
  };
  return api;
}

/** The shell's game session: created once, subscribed while mounted. */
export function useGameSessionStore() {
  const [api] = useState(() => createGameSessionStore());
  const s = useExternalStore(api.state);
  useEffect(() => api.attach(), [api]);
  return {
    ...s,
    launch: api.launch,
    kill: api.kill,
    openConsole: api.openConsole,
    closeConsole: api.closeConsole,
    clearLines: api.clearLines,
  };
}
