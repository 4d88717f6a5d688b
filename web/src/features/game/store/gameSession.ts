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

/** A game the back end is starting or running, and the pack it runs. */
export interface LiveSession {
  sessionId: string;
  packId: string;
  /** Null until the game has started. */
  pid: number | null;
}

export interface GameState {
  session: GameSessionState | null;
  /** Every game of this launcher that is starting or running, the current one among them. */
  live: LiveSession[];
  lines: ConsoleLine[];
  install: McInstallProgress | null;
  consoleOpen: boolean;
}

export interface GameSessionStore {
  state: ExternalStore<GameState>;
  launch(options: LaunchOptions): Promise<void>;
  /** Stops the given session, or the current one. */
  kill(sessionId?: string): Promise<void>;
  openConsole(): void;
  closeConsole(): void;
  clearLines(): void;
  attach(): () => void;
}

export interface GameDeps {
  backend?: GameBackend;
  /** Runs the line flush before the first paint at least `delayMs` from now; tests pass their own. */
  schedule?: (flush: () => void, delayMs: number) => void;
  /** The clock the flushes are spaced by, in milliseconds. */
  now?: () => number;
}

/**
 * While lines keep coming, the console redraws at most this often. A flood then leaves the
 * page idle most of the time, so it answers the user at once; nobody reads a flood line by line.
 * A line after a quiet spell still shows in the next frame.
 */
export const FLOOD_REDRAW_MS = 100;

const ENDED_KEPT = 64;

const LINE_KINDS = new Set(['stdout', 'stderr', 'system']);

function defaultSchedule(flush: () => void, delayMs: number): void {
  const inFrame = () => {
    if (typeof requestAnimationFrame === 'function') requestAnimationFrame(() => flush());
    else setTimeout(flush, 16);
  };
  if (delayMs > 0) setTimeout(inFrame, delayMs);
  else inFrame();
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

/** The pack a session id belongs to: session ids are "<pack id>.<time>". */
export function packIdOfSession(sessionId: string): string {
  const dot = sessionId.lastIndexOf('.');
  return dot > 0 ? sessionId.slice(0, dot) : sessionId;
}

/** The live session of a pack, if one is starting or running. */
export function liveSessionOf(live: readonly LiveSession[], packId: string): LiveSession | undefined {
  return live.find((l) => l.packId === packId);
}

function runningPid(session: GameSessionState | null): number | undefined {
  if (session?.kind === 'running') return session.pid;
  if (session?.kind === 'error') return session.pid;
  return undefined;
}

export function createGameSessionStore(deps: GameDeps = {}): GameSessionStore {
  const backend = deps.backend ?? bridgeBackend;
  const schedule = deps.schedule ?? defaultSchedule;
  const now = deps.now ?? (() => performance.now());
  const state = createExternalStore<GameState>({ session: null, live: [], lines: [], install: null, consoleOpen: false });
  // Sessions known to have ended: a running_sessions answer that was on its way must not
  // bring one back. Only the newest matter (an answer is asked for once per attach), so a
  // launcher left open for many games keeps a bounded set.
  const ended = new Set<string>();
  // Kept outside the rendered state: events can arrive before launch_instance answers.
  let currentId: string | null = null;
  // Lines wait here for the next redraw; a flood costs one render per FLOOD_REDRAW_MS, and the wait is
  // bounded like the console itself.
  let pending: ConsoleLine[] = [];
  let pendingChars = 0;
  let flushQueued = false;
  let nextKey = 1;

  const patch = (p: Partial<GameState>) => state.set((s) => ({ ...s, ...p }));

  let lastFlushAt = -Infinity;

  const flush = () => {
    flushQueued = false;
    if (pending.length === 0) return;
    lastFlushAt = now();
    const batch = pending;
    pending = [];
    pendingChars = 0;
    state.set((s) => ({ ...s, lines: keepNewest(s.lines, batch) }));
  };

  const setLive = (change: (live: LiveSession[]) => LiveSession[]) => state.set((s) => {
    const live = change(s.live);
    return live === s.live ? s : { ...s, live };
  });
  const upsertLive = (sessionId: string, pid: number | null) => setLive((live) => {
    const i = live.findIndex((l) => l.sessionId === sessionId);
    if (i < 0) return [...live, { sessionId, packId: packIdOfSession(sessionId), pid }];
    if (live[i].pid === pid || pid === null) return live;
    const next = live.slice();
    next[i] = { ...live[i], pid };
    return next;
  });
  const endLive = (sessionId: string) => {
    ended.delete(sessionId);
    ended.add(sessionId);
    if (ended.size > ENDED_KEPT) ended.delete(ended.values().next().value as string);
    setLive((live) => (live.some((l) => l.sessionId === sessionId) ? live.filter((l) => l.sessionId !== sessionId) : live));
  };

  const pushLine = (line: LogLine) => {
    pending.push({ ...line, key: nextKey++ });
    pendingChars += line.line.length;
    // Trimmed in halves, so a flood between two frames costs a constant per line.
    if (pending.length >= 2 * CONSOLE_LINE_LIMIT || pendingChars > 2 * CONSOLE_TEXT_LIMIT) {
      pending = keepNewest([], pending);
      pendingChars = pending.reduce((n, l) => n + l.line.length, 0);
    }
    if (!flushQueued) {
      flushQueued = true;
      schedule(flush, Math.max(0, lastFlushAt + FLOOD_REDRAW_MS - now()));
    }
  };

  const onLine = (payload: unknown) => {
    const p = payload as Partial<LogLine> | null;
    if (!p || p.sessionId !== currentId || currentId === null) return;
    if (typeof p.line !== 'string' || typeof p.kind !== 'string') return;
    const kind = (LINE_KINDS.has(p.kind) ? p.kind : 'stdout') as LogLine['kind'];
    pushLine({ sessionId: p.sessionId, kind, line: p.line });
  };

  const onLifecycle = (payload: unknown) => {
    const p = payload as Record<string, unknown> | null;
    if (!p || typeof p.sessionId !== 'string') return;
    // Every game's start and end count for which packs are running, the current one's or not.
    if (p.status === 'started') upsertLive(p.sessionId, typeof p.pid === 'number' ? p.pid : null);
    else if (p.status === 'exited' || p.status === 'killed' || p.status === 'error') endLive(p.sessionId);
    if (p.sessionId !== currentId || currentId === null) return;
    const sessionId = currentId;
    switch (p.status) {
      case 'started':
        if (typeof p.pid === 'number') patch({ session: { kind: 'running', sessionId, pid: p.pid } });
        return;
      // The game's last lines (a crash report above all) came before its end: they show no
      // later than the end does, not a redraw after it.
      case 'exited':
        flush();
        patch({ session: { kind: 'exited', sessionId, code: typeof p.code === 'number' ? p.code : null } });
        return;
      case 'killed':
        flush();
        patch({ session: { kind: 'killed', sessionId } });
        return;
      case 'error': {
        const message = typeof p.message === 'string' ? p.message : String(p.message);
        pushLine({ sessionId, kind: 'system', line: message });
        flush();
        patch({ session: { kind: 'error', sessionId, message } });
        return;
      }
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
    // The whole text goes where the user reads and can select it, not only into the chip.
    pushLine({ sessionId, kind: 'system', line: message });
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
      upsertLive(sessionId, null);
      try {
        await backend.launchInstance(options);
      } catch (e) {
        // A refused or failed launch started no game; one whose reply was lost after its start did.
        if (state.get().live.some((l) => l.sessionId === sessionId && l.pid === null)) endLive(sessionId);
        failCurrent(sessionId, e);
      }
    },
    async kill(target) {
      const sessionId = target ?? currentId;
      if (sessionId === null) return;
      try {
        await backend.killInstance(sessionId);
      } catch (e) {
        if (errorText(e) === 'session not running') endLive(sessionId);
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
      const drop = holdSubscriptions([
        () => backend.onLaunchLine(guard(onLine)),
        () => backend.onLaunchLifecycle(guard(onLifecycle)),
        () => backend.onLaunchInstall(guard(onInstall)),
      ], gone);
      // Games started before this page (re)loaded are still running and can be stopped.
      backend.runningSessions().then((list) => {
        if (gone.current) return;
        for (const r of list) if (!ended.has(r.sessionId)) upsertLive(r.sessionId, r.pid);
      }, () => {});
      return drop;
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
