import { describe, expect, test } from 'vitest';
import type { LaunchOptions } from '../../../bridge';
import type { GameBackend } from '../api/backend';
import { copyText, installLabel, installPercent, statusChip } from '../components/consoleText';
import { CONSOLE_LINE_LIMIT, CONSOLE_TEXT_LIMIT, FLOOD_REDRAW_MS, canStop, createGameSessionStore, liveSessionOf, packIdOfSession, type GameSessionState } from './gameSession';

type Handler = (p: unknown) => void;

function fakeBackend(running: { sessionId: string; pid: number }[] | Promise<{ sessionId: string; pid: number }[]> = []) {
  const handlers: Record<string, Handler | null> = { line: null, lifecycle: null, install: null };
  const launches: { options: LaunchOptions; resolve(v: unknown): void; reject(e: unknown): void }[] = [];
  const kills: { id: string; resolve(v: unknown): void; reject(e: unknown): void }[] = [];
  const sub = (name: string) => async (h: Handler) => {
    handlers[name] = h;
    return () => { handlers[name] = null; };
  };
  const backend: GameBackend = {
    launchInstance: (options) => new Promise((resolve, reject) => launches.push({ options, resolve, reject })),
    killInstance: (id) => new Promise((resolve, reject) => kills.push({ id, resolve, reject })),
    runningSessions: () => Promise.resolve(running),
    onLaunchLine: sub('line'),
    onLaunchLifecycle: sub('lifecycle'),
    onLaunchInstall: sub('install'),
  };
  const emit = (name: string, p: unknown) => handlers[name]?.(p);
  return { backend, launches, kills, emit };
}

const flush = () => new Promise((r) => setTimeout(r, 0));
const opts = (sessionId: string): LaunchOptions => ({ sessionId, instancePath: '/i', ramMb: 2048 });

async function setup(running: Parameters<typeof fakeBackend>[0] = []) {
  const fb = fakeBackend(running);
  const frames: (() => void)[] = [];
  const store = createGameSessionStore({ backend: fb.backend, schedule: (f) => frames.push(f) });
  store.attach();
  await flush();
  const frame = () => frames.splice(0).forEach((f) => f());
  return { fb, store, frame, frames };
}

describe('game session store', () => {
  test('events that beat the reply are accepted; the session runs only on "started"; the reply changes nothing', async () => {
    const { fb, store, frame } = await setup();
    const done = store.launch(opts('a.1'));
    expect(store.state.get()).toMatchObject({ session: { kind: 'starting', sessionId: 'a.1' }, consoleOpen: true, lines: [], install: null });
    fb.emit('install', { sessionId: 'a.1', phase: 'libraries', current: 2, total: 9, detail: 'x.jar' });
    fb.emit('line', { sessionId: 'a.1', kind: 'system', line: 'Launching' });
    fb.emit('lifecycle', { sessionId: 'a.1', status: 'started', pid: 4242 });
    fb.launches[0].resolve({ sessionId: 'a.1', instancePath: '/i', pid: 4242, command: 'java' });
    await done;
    frame();
    const s = store.state.get();
    expect(s.session).toEqual({ kind: 'running', sessionId: 'a.1', pid: 4242 });
    expect(s.install).toMatchObject({ phase: 'libraries', current: 2 });
    expect(s.lines.map((l) => l.line)).toEqual(['Launching']);
  });

  test('lines of one frame arrive in one update; the 501st line drops the first; keys stay with their lines', async () => {
    const { fb, store, frame, frames } = await setup();
    void store.launch(opts('a.1'));
    let updates = 0;
    store.state.subscribe(() => { updates += 1; });
    for (let i = 1; i <= 501; i += 1) fb.emit('line', { sessionId: 'a.1', kind: 'stdout', line: `l${i}` });
    expect(frames).toHaveLength(1);
    frame();
    expect(updates).toBe(1);
    const lines = store.state.get().lines;
    expect(lines).toHaveLength(500);
    expect(lines[0].line).toBe('l2');
    expect(lines[499].line).toBe('l501');
    const keyOfL2 = lines[0].key;
    fb.emit('line', { sessionId: 'a.1', kind: 'stdout', line: 'l502' });
    frame();
    const after = store.state.get().lines;
    expect(after[0].line).toBe('l3');
    expect(after.find((l) => l.line === 'l3')!.key).toBe(keyOfL2 + 1);
    expect(new Set(after.map((l) => l.key)).size).toBe(500);
  });

  test('a flood between two frames is one update with the newest 500 lines in order, and the next frame adds only its own', async () => {
    const { fb, store, frame, frames } = await setup();
    void store.launch(opts('a.1'));
    let updates = 0;
    store.state.subscribe(() => { updates += 1; });
    for (let i = 1; i <= 100_000; i += 1) fb.emit('line', { sessionId: 'a.1', kind: i % 2 ? 'stdout' : 'stderr', line: `l${i}` });
    expect(frames).toHaveLength(1);
    frame();
    expect(updates).toBe(1);
    let lines = store.state.get().lines;
    expect(lines.map((l) => l.line)).toEqual(Array.from({ length: CONSOLE_LINE_LIMIT }, (_, k) => `l${99_501 + k}`));
    expect(lines.every((l) => l.kind === (Number(l.line.slice(1)) % 2 ? 'stdout' : 'stderr'))).toBe(true);
    const kept = lines[499];
    fb.emit('line', { sessionId: 'a.1', kind: 'stdout', line: 'next' });
    frame();
    lines = store.state.get().lines;
    expect(updates).toBe(2);
    expect(lines[498]).toBe(kept);
    expect(lines[499].line).toBe('next');
    frame();
    expect(updates).toBe(2);
  });

  test('while lines keep coming the console redraws once per FLOOD_REDRAW_MS; a line after a quiet spell shows in the next frame', async () => {
    const fb = fakeBackend();
    let clock = 1_000;
    const asked: number[] = [];
    const frames: (() => void)[] = [];
    const store = createGameSessionStore({ backend: fb.backend, now: () => clock, schedule: (f, delayMs) => { asked.push(delayMs); frames.push(f); } });
    store.attach();
    await flush();
    void store.launch(opts('a.1'));
    const line = (text: string) => fb.emit('line', { sessionId: 'a.1', kind: 'stdout', line: text });
    const frame = () => frames.splice(0).forEach((f) => f());
    line('first');
    frame();
    // A flood: the next redraw waits out the rest of the spacing, counted from the last one.
    clock += 30;
    line('second');
    line('third');
    expect(asked).toEqual([0, FLOOD_REDRAW_MS - 30]);
    clock += FLOOD_REDRAW_MS - 30;
    frame();
    expect(store.state.get().lines.map((l) => l.line)).toEqual(['first', 'second', 'third']);
    // Quiet for longer than the spacing: no wait at all.
    clock += FLOOD_REDRAW_MS + 1;
    line('after a pause');
    expect(asked.at(-1)).toBe(0);
    // Clear drops what waited; the redraw that was asked for finds nothing and changes nothing.
    store.clearLines();
    frame();
    expect(store.state.get().lines).toEqual([]);
  });

  test('huge lines are bounded by their text as well as by their count; the newest line always stays', async () => {
    const { fb, store, frame } = await setup();
    void store.launch(opts('a.1'));
    const big = 'x'.repeat(CONSOLE_TEXT_LIMIT / 4);
    for (let i = 0; i < 40; i += 1) fb.emit('line', { sessionId: 'a.1', kind: 'stdout', line: `${i}${big}` });
    frame();
    let lines = store.state.get().lines;
    expect(lines.reduce((n, l) => n + l.line.length, 0)).toBeLessThanOrEqual(CONSOLE_TEXT_LIMIT);
    expect(lines.map((l) => l.line.slice(0, 2))).toEqual(['37', '38', '39']);
    const huge = 'y'.repeat(CONSOLE_TEXT_LIMIT + 1);
    fb.emit('line', { sessionId: 'a.1', kind: 'stdout', line: huge });
    frame();
    lines = store.state.get().lines;
    expect(lines).toHaveLength(1);
    expect(lines[0].line).toBe(huge);
  });

  test('lines waiting for a frame are dropped by Clear and by a new launch', async () => {
    const { fb, store, frame } = await setup();
    void store.launch(opts('a.1'));
    fb.emit('line', { sessionId: 'a.1', kind: 'stdout', line: 'old' });
    store.clearLines();
    frame();
    expect(store.state.get().lines).toEqual([]);
    fb.emit('line', { sessionId: 'a.1', kind: 'stdout', line: 'old again' });
    void store.launch(opts('b.2'));
    fb.emit('line', { sessionId: 'b.2', kind: 'stdout', line: 'new' });
    frame();
    expect(store.state.get().lines.map((l) => l.line)).toEqual(['new']);
  });

  test('a second launch follows the new session only; a late failure of the first touches nothing', async () => {
    const { fb, store, frame } = await setup();
    void store.launch(opts('a.1'));
    fb.emit('lifecycle', { sessionId: 'a.1', status: 'started', pid: 1 });
    fb.emit('line', { sessionId: 'a.1', kind: 'stdout', line: 'first game' });
    void store.launch(opts('b.2'));
    fb.emit('line', { sessionId: 'a.1', kind: 'stdout', line: 'still first' });
    fb.emit('line', { sessionId: 'b.2', kind: 'stderr', line: 'second game' });
    fb.emit('lifecycle', { sessionId: 'a.1', status: 'exited', code: 0 });
    frame();
    fb.launches[0].reject('late failure of a');
    await flush();
    const s = store.state.get();
    expect(s.session).toEqual({ kind: 'starting', sessionId: 'b.2' });
    expect(s.lines.map((l) => l.line)).toEqual(['second game']);
  });

  test.each<[string, unknown, GameSessionState]>([
    ['exited with a code', { status: 'exited', code: 3 }, { kind: 'exited', sessionId: 'a.1', code: 3 }],
    ['exited without a code', { status: 'exited', code: null }, { kind: 'exited', sessionId: 'a.1', code: null }],
    ['killed', { status: 'killed' }, { kind: 'killed', sessionId: 'a.1' }],
    ['error', { status: 'error', message: 'wait failed' }, { kind: 'error', sessionId: 'a.1', message: 'wait failed' }],
  ])('lifecycle %s', async (_why, event, expected) => {
    const { fb, store } = await setup();
    void store.launch(opts('a.1'));
    fb.emit('lifecycle', { sessionId: 'a.1', status: 'started', pid: 7 });
    fb.emit('lifecycle', { sessionId: 'a.1', ...(event as object) });
    expect(store.state.get().session).toEqual(expected);
    expect(canStop(store.state.get().session)).toBe(false);
  });

  test.each([
    ['exited', { status: 'exited', code: 1 }],
    ['killed', { status: 'killed' }],
    ['error', { status: 'error', message: 'wait failed' }],
  ])('lines that came before the end (%s) show with it, with no frame in between', async (_status, event) => {
    const { fb, store } = await setup();
    void store.launch(opts('a.1'));
    fb.emit('lifecycle', { sessionId: 'a.1', status: 'started', pid: 7 });
    fb.emit('line', { sessionId: 'a.1', kind: 'stdout', line: 'last words' });
    fb.emit('line', { sessionId: 'a.1', kind: 'stderr', line: 'crash report' });
    fb.emit('lifecycle', { sessionId: 'a.1', ...(event as object) });
    // No frame has run: the end drew the lines that were waiting for one.
    const s = store.state.get();
    expect(s.session?.kind).toBe(event.status);
    expect(s.lines.map((l) => l.line).slice(0, 2)).toEqual(['last words', 'crash report']);
  });

  test('a failure reply after "started" shows its text and keeps Stop; a refused kill shows the back end text', async () => {
    const { fb, store } = await setup();
    void store.launch(opts('a.1'));
    fb.emit('lifecycle', { sessionId: 'a.1', status: 'started', pid: 99 });
    fb.launches[0].reject('bridge reply lost');
    await flush();
    expect(store.state.get().session).toEqual({ kind: 'error', sessionId: 'a.1', message: 'bridge reply lost', pid: 99 });
    expect(canStop(store.state.get().session)).toBe(true);
    void store.kill();
    expect(fb.kills.map((k) => k.id)).toEqual(['a.1']);
    fb.kills[0].reject('session not running');
    await flush();
    expect(store.state.get().session).toMatchObject({ kind: 'error', message: 'session not running' });
    fb.emit('lifecycle', { sessionId: 'a.1', status: 'killed' });
    expect(canStop(store.state.get().session)).toBe(false);
  });

  test('a failed launch before any event shows the error without Stop; close and clear do not kill', async () => {
    const { fb, store, frame } = await setup();
    void store.launch(opts('a.1'));
    fb.emit('line', { sessionId: 'a.1', kind: 'system', line: 'x' });
    fb.launches[0].reject(new Error('Launching only works in the desktop app.'));
    await flush();
    expect(store.state.get().session).toEqual({ kind: 'error', sessionId: 'a.1', message: 'Launching only works in the desktop app.' });
    expect(canStop(store.state.get().session)).toBe(false);
    store.clearLines();
    frame();
    store.closeConsole();
    expect(store.state.get()).toMatchObject({ lines: [], consoleOpen: false });
    expect(fb.kills).toEqual([]);
  });
});

describe('which packs are running', () => {
  type Step =
    | ['launch', string]
    | ['started', string, number]
    | ['exited' | 'killed' | 'error', string]
    | ['reply-ok' | 'reply-fail', number]
    | ['kill-fails', string, string];
  // Each row: the steps, then the running packs with their process ids (null while starting).
  test.each<[string, Step[], [string, number | null][]]>([
    ['a launch runs from its start', [['launch', 'a.1']], [['a', null]]],
    ['"started" gives the process id', [['launch', 'a.1'], ['started', 'a.1', 5], ['reply-ok', 0]], [['a', 5]]],
    ['a refused launch never ran', [['launch', 'a.1'], ['reply-fail', 0]], []],
    ['a lost reply after the start keeps it running', [['launch', 'a.1'], ['started', 'a.1', 5], ['reply-fail', 0]], [['a', 5]]],
    ['its end, whatever kind, stops it', [['launch', 'a.1'], ['started', 'a.1', 5], ['exited', 'a.1']], []],
    ['killed', [['launch', 'a.1'], ['started', 'a.1', 5], ['killed', 'a.1']], []],
    ['an error end', [['launch', 'a.1'], ['started', 'a.1', 5], ['error', 'a.1']], []],
    ['two packs run side by side; the first stays running when the second starts',
      [['launch', 'a.1'], ['started', 'a.1', 5], ['launch', 'b.2'], ['started', 'b.2', 6]], [['a', 5], ['b', 6]]],
    ['the end of a game that is not the current one still counts',
      [['launch', 'a.1'], ['started', 'a.1', 5], ['launch', 'b.2'], ['exited', 'a.1']], [['b', null]]],
    ['a kill answered "session not running" drops it', [['launch', 'a.1'], ['started', 'a.1', 5], ['kill-fails', 'a.1', 'session not running']], []],
    ['another refused kill keeps it', [['launch', 'a.1'], ['started', 'a.1', 5], ['kill-fails', 'a.1', 'kill already requested']], [['a', 5]]],
    ['a pack id with dots keeps them', [['launch', 'my.pack.17']], [['my.pack', null]]],
  ])('%s', async (_why, steps, want) => {
    const { fb, store } = await setup();
    for (const step of steps) {
      if (step[0] === 'launch') void store.launch(opts(step[1]));
      else if (step[0] === 'started') fb.emit('lifecycle', { sessionId: step[1], status: 'started', pid: step[2] });
      else if (step[0] === 'reply-ok') fb.launches[step[1]].resolve({});
      else if (step[0] === 'reply-fail') fb.launches[step[1]].reject('Instance "a" is already running');
      else if (step[0] === 'kill-fails') {
        void store.kill(step[1]);
        fb.kills[fb.kills.length - 1].reject(step[2]);
      } else fb.emit('lifecycle', { sessionId: step[1], status: step[0], ...(step[0] === 'error' ? { message: 'm' } : {}) });
      await flush();
    }
    expect(store.state.get().live.map((l) => [l.packId, l.pid])).toEqual(want);
  });

  test('games running before a reload are shown and stoppable; one that ended meanwhile stays ended', async () => {
    let answer: (v: { sessionId: string; pid: number }[]) => void = () => {};
    const { fb, store } = await setup(new Promise((r) => { answer = r; }));
    fb.emit('lifecycle', { sessionId: 'gone.1', status: 'exited', code: 0 });
    answer([{ sessionId: 'pack.1700', pid: 41 }, { sessionId: 'gone.1', pid: 42 }]);
    await flush();
    const live = store.state.get().live;
    expect(live).toEqual([{ sessionId: 'pack.1700', packId: 'pack', pid: 41 }]);
    expect(liveSessionOf(live, 'pack')?.sessionId).toBe('pack.1700');
    void store.kill('pack.1700');
    expect(fb.kills.map((k) => k.id)).toEqual(['pack.1700']);
    fb.emit('lifecycle', { sessionId: 'pack.1700', status: 'killed' });
    expect(store.state.get().live).toEqual([]);
    expect(packIdOfSession('nodot')).toBe('nodot');
  });

  test('a failed launch writes its whole text as a system line of the console', async () => {
    const { fb, store, frame } = await setup();
    void store.launch(opts('a.1'));
    const text = 'mc install: Minecraft version 1.21.4 not found in the version manifest (the list has 712 versions; the newest is 1.21.3)';
    fb.launches[0].reject(text);
    await flush();
    frame();
    expect(store.state.get().lines.map((l) => [l.kind, l.line])).toEqual([['system', text]]);
  });
});

describe('console texts', () => {
  test.each<[GameSessionState | null, string, string]>([
    [null, 'Idle', 'neutral'],
    [{ kind: 'starting', sessionId: 's' }, 'Starting…', 'warn'],
    [{ kind: 'running', sessionId: 's', pid: 12 }, 'Running · PID 12', 'ok'],
    [{ kind: 'exited', sessionId: 's', code: 0 }, 'Exited (code 0)', 'ok'],
    [{ kind: 'exited', sessionId: 's', code: null }, 'Exited (code ?)', 'warn'],
    [{ kind: 'killed', sessionId: 's' }, 'Killed', 'warn'],
    [{ kind: 'error', sessionId: 's', message: 'boom' }, 'boom', 'danger'],
  ])('chip of %j', (session, label, tone) => {
    expect(statusChip(session)).toEqual({ label, tone });
  });

  test('copy prefixes system "[•] ", stderr "[!] " and game lines with three blanks', () => {
    expect(copyText([
      { kind: 'system', line: 'Launching' },
      { kind: 'stdout', line: 'hello' },
      { kind: 'stderr', line: 'oops' },
    ])).toBe('[•] Launching\n   hello\n[!] oops');
  });

  test.each([
    ['manifest', 0, 0, 'Resolving Minecraft version', 10],
    ['client', 1, 1, 'Downloading Minecraft client', 100],
    ['libraries', 3, 12, 'Downloading libraries (3/12)', 25],
    ['assets', 9, 4, 'Downloading assets (9/4)', 100],
    ['modloader', 0, 0, 'modloader', 10],
  ])('install strip for %s', (phase, current, total, label, percent) => {
    const p = { sessionId: 's', phase, current, total, detail: '' };
    expect(installLabel(p)).toBe(label);
    expect(installPercent(p)).toBe(percent);
  });
});
