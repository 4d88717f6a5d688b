import { beforeEach, describe, expect, test } from 'vitest';
import type { InstallReport } from '../../../bridge';
import type { LibraryBackend } from '../api/backend';
import { createLibraryStore } from './library';
import type { PackRecord } from './types';

// The install's reply and its progress events race each other over the bridge. Whatever the
// order, the first end a job reaches is the one it keeps.

type Step = 'step' | 'done' | 'cancelled' | 'resolve' | 'reject';
const STEPS: readonly Step[] = ['step', 'done', 'cancelled', 'resolve', 'reject'];

const pack: PackRecord = { id: 'p', slug: 'p-slug', name: 'P', author: 'a', description: '', version: '1', iconUrl: null };
const report: InstallReport = {
  jobId: 'x', instancePath: '/i/p', packName: 'P', modsInstalled: 1, overridesExtracted: 0, loader: null, minecraftVersion: '1.21.1',
};
const flush = () => new Promise((r) => setTimeout(r, 0));

function harness() {
  let handler: ((p: unknown) => void) | null = null;
  const replies: { resolve(r: InstallReport): void; reject(e: unknown): void }[] = [];
  const backend: LibraryBackend = {
    isDesktop: () => true,
    installModpack: () => new Promise<InstallReport>((resolve, reject) => replies.push({ resolve, reject })),
    awaitInstall: () => Promise.resolve(null),
    cancelInstall: () => Promise.resolve(),
    onInstallProgress: async (h) => {
      handler = h;
      return () => { handler = null; };
    },
  };
  let clock = 1_700_000_000_000;
  const store = createLibraryStore({ backend, now: () => clock++, initial: { installed: [], downloads: [] } });
  return { store, replies, emit: (p: unknown) => handler?.(p) };
}

/** What a row must read after the first end among `steps`, or the running row when none ended. */
function expected(steps: readonly Step[]): { state: string; error?: string } {
  for (const s of steps) {
    if (s === 'done' || s === 'resolve') return { state: 'done' };
    if (s === 'cancelled') return { state: 'error', error: 'Cancelled' };
    if (s === 'reject') return { state: 'error', error: 'mods: digest of a.jar does not match' };
  }
  return steps.length === 0 ? { state: 'queued' } : { state: 'downloading' };
}

// Every sequence of three steps with at most one reply: 5 × 5 × 5 minus the ones with two.
const sequences: Step[][] = [];
for (const a of STEPS) for (const b of STEPS) for (const c of STEPS) {
  const seq = [a, b, c];
  if (seq.filter((s) => s === 'resolve' || s === 'reject').length <= 1) sequences.push(seq);
}

beforeEach(() => localStorage.clear());

describe('a job ends once', () => {
  test.each(sequences.map((s) => [s.join(' → '), s] as const))('%s', async (_name, steps) => {
    const h = harness();
    h.store.attach();
    await flush();
    const { jobId } = h.store.enqueueInstall(pack);
    for (const s of steps) {
      if (s === 'step') h.emit({ jobId, phase: 'downloadingFiles', current: 2, total: 2, progress: 1 });
      else if (s === 'done' || s === 'cancelled') h.emit({ jobId, phase: s });
      else if (s === 'resolve') h.replies[0].resolve(report);
      else h.replies[0].reject(new Error('mods: digest of a.jar does not match'));
      await flush();
    }
    const job = h.store.state.get().downloads[0];
    const want = expected(steps);
    expect(job.state).toBe(want.state);
    expect(job.error).toBe(want.error);
    // An ended row shows no step: the last one it reached is not what it does now.
    if (want.state === 'done' || want.state === 'error') expect(job.phaseLabel).toBeUndefined();
    // A failed pack can be queued again at once, and only a running one answers "already".
    const again = h.store.enqueueInstall(pack);
    if (want.state === 'error') expect(again.already).toBe(false);
    if (want.state === 'queued' || want.state === 'downloading') expect(again).toEqual({ jobId, already: true });
  });

  test.each([
    ['done', { jobId: 'p', phase: 'done' }],
    ['cancelled', { jobId: 'p', phase: 'cancelled' }],
  ])('late events of every kind after "%s" return the same job', async (_name, end) => {
    const h = harness();
    h.store.attach();
    await flush();
    const { jobId } = h.store.enqueueInstall(pack);
    h.emit({ ...end, jobId });
    const ended = h.store.state.get();
    for (const phase of ['resolving', 'downloadingMrpack', 'downloadingFiles', 'extractingOverrides', 'done', 'cancelled']) {
      h.emit({ jobId, phase, progress: 0.5, current: 1, total: 2 });
    }
    expect(h.store.state.get().downloads).toBe(ended.downloads);
  });
});
