import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';
import type { DeviceCodeStart, McProfile, PollOutcome } from '../../../bridge';
import {
  DEADLINE_PASSED, WEB_PREVIEW_SIGN_IN, createMinecraftAccountStore, initialPollWaitMs, slowedPollWaitMs,
  type AccountBindings,
} from './minecraftAccount';
import { SIGN_IN_MARK_KEY } from './signInMark';

const profile: McProfile = { id: 'a1b2', name: 'Steve_01', linkedAt: 1_750_000_000 };
const code = (over: Partial<DeviceCodeStart> = {}): DeviceCodeStart => ({
  deviceCode: 'dev-123', userCode: 'ABCD-EFGH', verificationUri: 'https://microsoft.example/link',
  expiresIn: 900, interval: 5, message: 'Go there', ...over,
});

interface Deferred<T> { promise: Promise<T>; resolve(v: T): void; reject(e: unknown): void }
function deferred<T>(): Deferred<T> {
  let resolve!: (v: T) => void;
  let reject!: (e: unknown) => void;
  const promise = new Promise<T>((res, rej) => { resolve = res; reject = rej; });
  return { promise, resolve, reject };
}

function bindings(over: Partial<AccountBindings> = {}): AccountBindings & { polls: number[] } {
  const polls: number[] = [];
  return {
    polls,
    isDesktopApp: () => true,
    mcAuthBegin: async () => code(),
    mcAuthPoll: async () => {
      polls.push(Date.now());
      return { status: 'pending' };
    },
    mcAuthCached: async () => null,
    mcAuthRefresh: async () => ({ status: 'pending' }),
    mcAuthClear: async () => undefined,
    ...over,
  };
}

const T0 = Date.UTC(2026, 5, 1, 12, 0, 0);
beforeEach(() => {
  vi.useFakeTimers();
  vi.setSystemTime(T0);
});
afterEach(() => vi.useRealTimers());
beforeEach(() => localStorage.clear());

describe('poll timing', () => {
  test.each([
    [5, 5000, 'the service interval'],
    [1, 2000, 'never below two seconds'],
    [0, 2000, 'a missing interval waits the minimum'],
  ])('interval %i s waits %i ms (%s)', (interval, wait) => {
    expect(initialPollWaitMs(interval)).toBe(wait);
  });

  test.each([
    [5000, 6500], [6500, 8000], [8000, 8000], [2000, 3500],
  ])('after "slow" a wait of %i ms becomes %i ms', (from, to) => {
    expect(slowedPollWaitMs(from)).toBe(to);
  });

  test('the first poll goes out one full wait after the code; "slow" answers stretch the following waits', async () => {
    const outcomes: PollOutcome[] = [{ status: 'slow' }, { status: 'slow' }, { status: 'slow' }, { status: 'pending' }, { status: 'ok', profile }];
    const b = bindings({
      mcAuthPoll: async () => {
        b.polls.push(Date.now());
        return outcomes.shift()!;
      },
    });
    const store = createMinecraftAccountStore(b);
    const done = store.signIn();
    await vi.advanceTimersByTimeAsync(0);
    expect(store.state.get().phase).toMatchObject({ kind: 'polling', startedAt: T0 });
    await vi.advanceTimersByTimeAsync(4999);
    expect(b.polls).toEqual([]);
    await vi.advanceTimersByTimeAsync(60_000);
    await done;
    expect(b.polls.map((t) => t - T0)).toEqual([5000, 11_500, 19_500, 27_500, 35_500]);
    expect(store.state.get().phase).toEqual({ kind: 'linked', profile });
  });

  test('the deadline is tested before each sleep: the last poll may leave after it, then the code expires locally', async () => {
    const b = bindings({ mcAuthBegin: async () => code({ expiresIn: 9, interval: 5 }) });
    const store = createMinecraftAccountStore(b);
    const done = store.signIn();
    await vi.advanceTimersByTimeAsync(20_000);
    await done;
    // At 5 s (before the deadline of 9 s) a sleep starts, so a poll goes out at 10 s.
    expect(b.polls.map((t) => t - T0)).toEqual([5000, 10_000]);
    expect(store.state.get().phase).toEqual({ kind: 'error', error: DEADLINE_PASSED });
  });
});

describe('sign-in outcomes', () => {
  test.each<[string, Partial<AccountBindings>, string]>([
    ['a begin failure that is a plain text', { mcAuthBegin: () => Promise.reject('AADSTS7000218: secret missing') }, 'AADSTS7000218: secret missing'],
    ['a begin failure naming the missing client id', { mcAuthBegin: () => Promise.reject('Microsoft sign-in is not set up in this build: TARNWICK_MS_CLIENT_ID is empty') },
      'Microsoft sign-in is not set up in this build: TARNWICK_MS_CLIENT_ID is empty'],
    ['a begin failure with nothing to say', { mcAuthBegin: () => Promise.reject('  ') }, 'Failed to start sign-in'],
    ['a begin failure that is an Error', { mcAuthBegin: () => Promise.reject(new Error('network down')) }, 'network down'],
    ['"expired"', { mcAuthPoll: async () => ({ status: 'expired', error: 'expired_token' }) }, 'Code expired. Try again.'],
    ['"denied"', { mcAuthPoll: async () => ({ status: 'denied', error: 'access_denied' }) }, 'Sign-in cancelled.'],
    ['"error"', { mcAuthPoll: async () => ({ status: 'error', error: 'XSTS error (2148916238): child account \u2014 needs adult to join Family' }) },
      'This is a child account: an adult must add it to a Microsoft Family group before it can sign in.'],
    ['a poll failure as text', { mcAuthPoll: () => Promise.reject('token endpoint: 500') }, 'token endpoint: 500'],
    ['a poll failure as Error', { mcAuthPoll: () => Promise.reject(new Error('boom')) }, 'boom'],
  ])('%s ends in the error phase with its text', async (_what, over, text) => {
    const store = createMinecraftAccountStore(bindings(over));
    const done = store.signIn();
    await vi.advanceTimersByTimeAsync(10_000);
    await done;
    // The raw words, when they differ, are the detail; the sentence is what leads.
    expect(store.state.get().phase).toMatchObject({ kind: 'error', error: text });
  });

  test('in the web preview sign-in refuses at once and the cache is never asked', async () => {
    const cached = vi.fn(async () => profile);
    const store = createMinecraftAccountStore(bindings({ isDesktopApp: () => false, mcAuthCached: cached }));
    expect(store.state.get().loadingCached).toBe(false);
    store.attach();
    await store.signIn();
    expect(store.state.get().phase).toEqual({ kind: 'error', error: WEB_PREVIEW_SIGN_IN });
    expect(cached).not.toHaveBeenCalled();
  });
});

describe('cancellation', () => {
  test('a cancel while a poll is in flight drops its answer, even "ok"', async () => {
    const answer = deferred<PollOutcome>();
    const store = createMinecraftAccountStore(bindings({ mcAuthPoll: () => answer.promise }));
    const done = store.signIn();
    await vi.advanceTimersByTimeAsync(5000);
    store.cancel();
    answer.resolve({ status: 'ok', profile });
    await done;
    expect(store.state.get().phase).toEqual({ kind: 'idle' });
  });

  test('a cancel while the code is requested holds when the code arrives: no polling starts', async () => {
    const begin = deferred<DeviceCodeStart>();
    const b = bindings({ mcAuthBegin: () => begin.promise });
    const store = createMinecraftAccountStore(b);
    const done = store.signIn();
    expect(store.state.get().phase).toEqual({ kind: 'starting' });
    store.cancel();
    begin.resolve(code());
    await done;
    await vi.advanceTimersByTimeAsync(60_000);
    expect(store.state.get().phase).toEqual({ kind: 'idle' });
    expect(b.polls).toEqual([]);
  });

  test('a new sign-in stops the earlier loop, so only one loop polls', async () => {
    const b = bindings();
    const store = createMinecraftAccountStore(b);
    void store.signIn();
    await vi.advanceTimersByTimeAsync(3000);
    void store.signIn();
    await vi.advanceTimersByTimeAsync(20_000);
    // The second loop's code came at 3 s: polls at 8, 13, 18 and 23 s; none from the first.
    expect(b.polls.map((t) => t - T0)).toEqual([8000, 13_000, 18_000, 23_000]);
  });
});

describe('cached account, unlink and refresh', () => {
  test('a cached account shows as linked; unlink clears it at once', async () => {
    const clear = vi.fn(async () => undefined);
    const store = createMinecraftAccountStore(bindings({ mcAuthCached: async () => profile, mcAuthClear: clear }));
    expect(store.state.get().loadingCached).toBe(true);
    store.attach();
    await vi.advanceTimersByTimeAsync(0);
    expect(store.state.get()).toEqual({ phase: { kind: 'linked', profile }, loadingCached: false, interrupted: false });
    await store.signOut();
    expect(clear).toHaveBeenCalledOnce();
    expect(store.state.get().phase).toEqual({ kind: 'idle' });
  });

  test('an answer of the cache after the store is gone changes nothing', async () => {
    const cached = deferred<McProfile | null>();
    const store = createMinecraftAccountStore(bindings({ mcAuthCached: () => cached.promise }));
    store.attach();
    store.detach();
    cached.resolve(profile);
    await vi.advanceTimersByTimeAsync(0);
    expect(store.state.get().phase).toEqual({ kind: 'idle' });
  });

  test.each<[string, () => Promise<PollOutcome>, object]>([
    ['ok', async () => ({ status: 'ok', profile }), { kind: 'linked', profile }],
    ['error', async () => ({ status: 'error', error: 'refresh token revoked' }), { kind: 'error', error: 'refresh token revoked' }],
    ['pending', async () => ({ status: 'pending' }), { kind: 'idle' }],
    ['a text failure', () => Promise.reject('no cached account'),
      { kind: 'error', error: 'No Microsoft account is linked. Link your account again.', detail: 'no cached account' }],
  ])('refresh answered %s', async (_what, refresh, phase) => {
    const store = createMinecraftAccountStore(bindings({ mcAuthRefresh: refresh }));
    await store.refresh();
    expect(store.state.get().phase).toEqual(phase);
  });
});

describe('a sign-in running when the page went away', () => {
  // The page a restored window replaced: it started a sign-in and never got to end it.
  async function pageThatStoppedMidSignIn() {
    const store = createMinecraftAccountStore(bindings());
    void store.signIn();
    await vi.advanceTimersByTimeAsync(0);
    expect(store.state.get().phase.kind).toBe('polling');
    return store;
  }

  test('storage holds that it ran, never the device code or the code the user types', async () => {
    await pageThatStoppedMidSignIn();
    const kept = Object.keys(localStorage).map((k) => `${k}=${localStorage.getItem(k)}`).join('\n');
    expect(kept).toContain(SIGN_IN_MARK_KEY);
    for (const secret of ['dev-123', 'ABCD-EFGH']) expect(kept).not.toContain(secret);
  });

  test.each([
    [true, true, 'a restored window says the sign-in stopped'],
    [false, false, 'a fresh start belongs to a launcher that was closed: nothing to say'],
  ])('restored %s -> told %s (%s)', async (restored, told) => {
    await pageThatStoppedMidSignIn();
    const next = createMinecraftAccountStore(bindings(), { restored });
    next.attach();
    await vi.advanceTimersByTimeAsync(0);
    expect(next.state.get()).toMatchObject({ interrupted: told, phase: { kind: 'idle' } });
    expect(localStorage.getItem(SIGN_IN_MARK_KEY)).toBeNull();
  });

  test('each way a sign-in ends takes the mark away, so a later restore says nothing', async () => {
    const ends: [string, (s: ReturnType<typeof createMinecraftAccountStore>) => Promise<unknown>][] = [
      ['cancelled', async (s) => s.cancel()],
      ['linked', async () => vi.advanceTimersByTimeAsync(5000)],
    ];
    for (const [why, end] of ends) {
      localStorage.clear();
      const b = bindings(why === 'linked' ? { mcAuthPoll: async () => ({ status: 'ok', profile }) } : {});
      const store = createMinecraftAccountStore(b);
      void store.signIn();
      await vi.advanceTimersByTimeAsync(0);
      expect(localStorage.getItem(SIGN_IN_MARK_KEY), why).not.toBeNull();
      await end(store);
      expect(localStorage.getItem(SIGN_IN_MARK_KEY), why).toBeNull();
    }
  });

  test('starting again or closing the notice ends it', async () => {
    await pageThatStoppedMidSignIn();
    const next = createMinecraftAccountStore(bindings({ mcAuthCached: async () => profile }), { restored: true });
    next.attach();
    await vi.advanceTimersByTimeAsync(0);
    // The account linked before is still shown behind the notice.
    expect(next.state.get()).toMatchObject({ interrupted: true, phase: { kind: 'linked', profile } });
    next.dismissInterrupted();
    expect(next.state.get().interrupted).toBe(false);

    await pageThatStoppedMidSignIn();
    const again = createMinecraftAccountStore(bindings(), { restored: true });
    again.attach();
    await vi.advanceTimersByTimeAsync(0);
    void again.signIn();
    expect(again.state.get().interrupted).toBe(false);
  });
});
