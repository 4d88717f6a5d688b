import { useEffect, useState } from 'react';
import {
  isDesktopApp, mcAuthBegin, mcAuthCached, mcAuthClear, mcAuthPoll, mcAuthRefresh,
  type DeviceCodeStart, type McProfile, type PollOutcome,
} from '../../../bridge';
import { createExternalStore, useExternalStore, type ExternalStore } from '../../../lib/externalStore';
import { signInFailure } from './signInFailure';
import { clearSignInMark, markSignInRunning, takeSignInMark } from './signInMark';

export type AccountLinkPhase =
  | { kind: 'idle' }
  | { kind: 'starting' }
  | { kind: 'polling'; deviceCode: DeviceCodeStart; startedAt: number }
  | { kind: 'linked'; profile: McProfile }
  | { kind: 'error'; error: string; detail?: string };

export const MIN_POLL_INTERVAL_MS = 2000;
export const SLOW_DOWN_STEP_MS = 1500;
export const MAX_POLL_WAIT_MS = 8000;

export const WEB_PREVIEW_SIGN_IN = 'Minecraft sign-in only works in the desktop app.';
export const DEADLINE_PASSED = 'Sign-in code expired. Try again.';
export const SIGN_IN_INTERRUPTED = 'The window was restored while you were signing in with Microsoft, and that sign-in has stopped. Start it again to get a new code.';

/** The first wait between polls: the service's interval, never below two seconds. */
export function initialPollWaitMs(intervalSeconds: number): number {
  return Math.max(MIN_POLL_INTERVAL_MS, intervalSeconds * 1000);
}

/** The wait after a "slow" answer: one step longer, at most eight seconds. */
export function slowedPollWaitMs(waitMs: number): number {
  return Math.min(waitMs + SLOW_DOWN_STEP_MS, MAX_POLL_WAIT_MS);
}

export interface AccountState {
  phase: AccountLinkPhase;
  loadingCached: boolean;
  /** The window was restored while a sign-in ran: it has stopped, and the user is told so. */
  interrupted: boolean;
}

export interface AccountBindings {
  isDesktopApp(): boolean;
  mcAuthBegin(): Promise<DeviceCodeStart>;
  mcAuthPoll(deviceCode: string): Promise<PollOutcome>;
  mcAuthCached(): Promise<McProfile | null>;
  mcAuthRefresh(): Promise<PollOutcome>;
  mcAuthClear(): Promise<void>;
}

const bridgeBindings: AccountBindings = { isDesktopApp, mcAuthBegin, mcAuthPoll, mcAuthCached, mcAuthRefresh, mcAuthClear };

const failed = (e: unknown, fallback: string): AccountLinkPhase => ({ kind: 'error', ...signInFailure(e, fallback) });

const sleep = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms));

export interface MinecraftAccountStore {
  state: ExternalStore<AccountState>;
  signIn(): Promise<void>;
  cancel(): void;
  signOut(): Promise<void>;
  refresh(): Promise<void>;
  /** The user has read that a sign-in was interrupted. */
  dismissInterrupted(): void;
  attach(): void;
  detach(): void;
}

export interface AccountStoreOptions {
  /** This page was brought back after its web process ended (rather than started afresh). */
  restored?: boolean;
}

export function createMinecraftAccountStore(bindings: AccountBindings = bridgeBindings, options: AccountStoreOptions = {}): MinecraftAccountStore {
  const desktop = bindings.isDesktopApp();
  const state = createExternalStore<AccountState>({ phase: { kind: 'idle' }, loadingCached: desktop, interrupted: false });
  const setPhase = (phase: AccountLinkPhase) => {
    state.set((s) => ({ ...s, phase }));
    if (phase.kind === 'polling') markSignInRunning(phase.startedAt);
    else if (phase.kind === 'starting') markSignInRunning(Date.now());
    else clearSignInMark();
  };
  let flag = { cancelled: false };
  let attached = false;
  let askedCached = false;

  const loadCached = async () => {
    const profile = await bindings.mcAuthCached();
    if (!attached) return;
    // A sign-in started meanwhile owns the phase.
    if (profile && state.get().phase.kind === 'idle') setPhase({ kind: 'linked', profile });
    state.set((s) => ({ ...s, loadingCached: false }));
  };

  const api: MinecraftAccountStore = {
    state,
    async signIn() {
      // The earlier loop, if any, stops at its next step: two loops never poll at once.
      flag.cancelled = true;
      const mine = { cancelled: false };
      flag = mine;
      state.set((s) => (s.interrupted ? { ...s, interrupted: false } : s));
      if (!bindings.isDesktopApp()) {
        setPhase({ kind: 'error', error: WEB_PREVIEW_SIGN_IN });
        return;
      }
      setPhase({ kind: 'starting' });
      let code: DeviceCodeStart;
      try {
        code = await bindings.mcAuthBegin();
      } catch (e) {
        if (!mine.cancelled) setPhase(failed(e, 'Failed to start sign-in'));
        return;
      }
      // A cancel while the code was requested holds: no polling behind a closed dialog.
      if (mine.cancelled) return;
      const startedAt = Date.now();
      setPhase({ kind: 'polling', deviceCode: code, startedAt });
      let wait = initialPollWaitMs(code.interval);
      const deadline = startedAt + code.expiresIn * 1000;
      while (!mine.cancelled) {
        if (Date.now() >= deadline) {
          setPhase({ kind: 'error', error: DEADLINE_PASSED });
          return;
        }
        await sleep(wait);
        if (mine.cancelled) return;
        let outcome: PollOutcome;
        try {
          outcome = await bindings.mcAuthPoll(code.deviceCode);
        } catch (e) {
          if (!mine.cancelled) setPhase(failed(e, 'Sign-in failed'));
          return;
        }
        if (mine.cancelled) return;
        switch (outcome?.status) {
          case 'slow':
            wait = slowedPollWaitMs(wait);
            break;
          case 'expired':
            setPhase({ kind: 'error', error: 'Code expired. Try again.' });
            return;
          case 'denied':
            setPhase({ kind: 'error', error: 'Sign-in cancelled.' });
            return;
          case 'ok':
            setPhase({ kind: 'linked', profile: outcome.profile });
            return;
          case 'error':
            setPhase(failed(outcome.error, 'Sign-in failed'));
            return;
          default:
            // "pending" and anything unknown: ask again.
            break;
        }
      }
    },
    cancel() {
      flag.cancelled = true;
      setPhase({ kind: 'idle' });
    },
    async signOut() {
      try {
        await bindings.mcAuthClear();
      } catch {
        // The back end removes the cache ignoring errors; nothing more to do here.
      }
      setPhase({ kind: 'idle' });
    },
    async refresh() {
      try {
        const outcome = await bindings.mcAuthRefresh();
        if (outcome?.status === 'ok') setPhase({ kind: 'linked', profile: outcome.profile });
        else if (outcome?.status === 'error') setPhase(failed(outcome.error, 'Refresh failed'));
      } catch (e) {
        setPhase(failed(e, 'Refresh failed'));
      }
    },
    dismissInterrupted() {
      state.set((s) => (s.interrupted ? { ...s, interrupted: false } : s));
    },
    attach() {
      attached = true;
      if (askedCached) return;
      askedCached = true;
      // A mark left by a page that started afresh since belongs to a launcher that was closed:
      // nothing to resume, nothing to say.
      if (takeSignInMark() && options.restored === true) state.set((s) => ({ ...s, interrupted: true }));
      if (!desktop) {
        state.set((s) => ({ ...s, loadingCached: false }));
        return;
      }
      void loadCached();
    },
    detach() {
      attached = false;
    },
  };
  return api;
}

/** The phase's profile when linked, else null. */
export function profileOf(phase: AccountLinkPhase): McProfile | null {
  return phase.kind === 'linked' ? phase.profile : null;
}

/** The shell's account store; it asks for the cached account once the application is shown. */
export function useMinecraftAccountStore(active = true, restored = false) {
  const [api] = useState(() => createMinecraftAccountStore(bridgeBindings, { restored }));
  const { phase, loadingCached, interrupted } = useExternalStore(api.state);
  useEffect(() => {
    if (!active) return;
    api.attach();
    return () => api.detach();
  }, [api, active]);
  const profile = profileOf(phase);
  return {
    phase, profile, isLinked: profile !== null, loadingCached, interrupted,
    signIn: api.signIn, cancel: api.cancel, signOut: api.signOut, refresh: api.refresh, dismissInterrupted: api.dismissInterrupted,
  };
}

export type MinecraftAccountApi = ReturnType<typeof useMinecraftAccountStore>;
