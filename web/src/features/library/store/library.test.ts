import { StrictMode, createElement, useState } from 'react';
import { act, render } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';
import type { InstallReport } from '../../../bridge';
import type { LibraryBackend } from '../api/backend';
import { createLibraryStore } from './library';
import { applyProgress } from './progress';
import { loadLibrary, loadLibraryChecked } from './storage';
import { LIBRARY_KEY, type DownloadJob, type PackRecord } from './types';

const pack = (id: string, over: Partial<PackRecord> = {}): PackRecord => ({
  id, slug: `${id}-slug`, name: `Pack ${id}`, author: 'Al', description: 'd', version: '1.0', iconUrl: null, ...over,
});

const report = (over: Partial<InstallReport> = {}): InstallReport => ({
  jobId: 'x', instancePath: '/i/p', packName: 'From Index', modsInstalled: 3, overridesExtracted: 1,
  loader: 'fabric 0.16.0', minecraftVersion: '1.21.1', ...over,
});

interface Deferred { resolve(r: InstallReport): void; reject(e: unknown): void }

function fakeBackend(desktop = true) {
  const installs: { slug: string; jobId: string; d: Deferred }[] = [];
  const awaits: { jobId: string; resolve(r: InstallReport | null): void; reject(e: unknown): void }[] = [];
  const cancels: string[] = [];
  let handler: ((p: unknown) => void) | null = null;
  const backend: LibraryBackend = {
    isDesktop: () => desktop,
    installModpack: (slug, jobId) => new Promise<InstallReport>((resolve, reject) => installs.push({ slug, jobId, d: { resolve, reject } })),
    awaitInstall: (jobId) => new Promise<InstallReport | null>((resolve, reject) => awaits.push({ jobId, resolve, reject })),
    cancelInstall: (jobId) => {
      cancels.push(jobId);
      return Promise.reject('cancel failed is ignored');
    },
    onInstallProgress: async (h) => {
      handler = h;
      return () => { handler = null; };
    },
  };
  return { backend, installs, awaits, cancels, emit: (p: unknown) => handler?.(p) };
}

let clock = 1_700_000_000_000;
const now = () => clock;
const flush = () => new Promise((r) => setTimeout(r, 0));

beforeEach(() => {
  localStorage.clear();
  clock = 1_700_000_000_000;
});
afterEach(() => vi.useRealTimers());

const baseJob: DownloadJob = {
  id: 'p.1', packId: 'p', slug: 's', name: 'n', author: 'a', description: 'd', version: 'v', iconUrl: null,
  progress: 0.3, state: 'queued', startedAt: 'x', finishedAt: null, totalBytes: 5,
};

describe('progress events map to a fraction and a label', () => {
  test.each<[string, { phase: string; progress?: number; current?: number; total?: number }, number, string | undefined, string, number]>([
    ['resolving keeps a larger progress', { phase: 'resolving' }, 0.3, 'Resolving', 'downloading', 0.3],
    ['resolving lifts 0 to 0.01', { phase: 'resolving' }, 0.01, 'Resolving', 'downloading', 0],
    ['pack manifest half way', { phase: 'downloadingMrpack', progress: 0.5 }, 0.06, 'Downloading pack manifest', 'downloading', 0.3],
    ['mods 40 of 80 at half', { phase: 'downloadingFiles', progress: 0.5, current: 40, total: 80 }, 0.51, 'Downloading mods 40/80', 'downloading', 0.3],
    ['overrides 1 of 4', { phase: 'extractingOverrides', current: 1, total: 4 }, 0.9375, 'Extracting overrides 1/4', 'downloading', 0.3],
    ['overrides with total 0 count as complete', { phase: 'extractingOverrides', current: 0, total: 0 }, 0.99, 'Extracting overrides 0/0', 'downloading', 0.3],
    ['done', { phase: 'done' }, 1, undefined, 'done', 0.3],
    ['cancelled keeps the progress', { phase: 'cancelled' }, 0.3, undefined, 'error', 0.3],
  ])('%s', (_why, event, progress, label, state, start) => {
    const job = applyProgress({ ...baseJob, progress: start, phaseLabel: 'old' }, { jobId: 'p.1', ...event }, 'NOW');
    expect(job.progress).toBeCloseTo(progress, 10);
    expect(job.phaseLabel).toBe(label);
    expect(job.state).toBe(state);
    if (state === 'done') expect(job.finishedAt).toBe('NOW');
    if (event.phase === 'cancelled') expect(job.error).toBe('Cancelled');
  });

  test('an unknown phase returns the same job', () => {
    expect(applyProgress(baseJob, { jobId: 'p.1', phase: 'bogus' }, 'NOW')).toBe(baseJob);
  });
});

describe('loadLibrary', () => {
  const good = { id: 'a', slug: 'a', name: 'A', author: 'x', description: '', version: '1', iconUrl: null, installedAt: '2024-01-01T00:00:00Z', lastPlayedAt: null, sizeBytes: 0, instancePath: '/p' };
  test.each([
    ['missing key', null],
    ['text that is not JSON', '{nope'],
    ['a JSON array', '[]'],
    ['installed not a list', JSON.stringify({ installed: {}, downloads: [] })],
    ['downloads missing', JSON.stringify({ installed: [good] })],
  ])('%s gives the empty state', (_why, text) => {
    if (text !== null) localStorage.setItem(LIBRARY_KEY, text);
    expect(loadLibrary()).toEqual({ installed: [], downloads: [] });
  });

  test.each([
    ['text that is not JSON', '{"installed": [{"id": "a"'],
    ['a JSON array', '[1]'],
    ['lists missing', JSON.stringify({ installed: {} })],
  ])('%s is kept aside with the time, and later saves do not touch it', (_why, text) => {
    localStorage.setItem(LIBRARY_KEY, text);
    const loaded = loadLibraryChecked('2026-01-02T03:04:05.000Z');
    expect(loaded).toEqual({ state: { installed: [], downloads: [] }, unreadable: `${LIBRARY_KEY}.unreadable.2026-01-02T03:04:05.000Z` });
    expect(localStorage.getItem(loaded.unreadable!)).toBe(text);
    const s = createLibraryStore({ backend: fakeBackend().backend, now });
    expect(s.unreadable).toBeNull();
    s.enqueueInstall(pack('p'));
    expect(localStorage.getItem(loaded.unreadable!)).toBe(text);
    expect(JSON.parse(localStorage.getItem(LIBRARY_KEY)!).downloads).toHaveLength(1);
  });

  test('a store created over an unreadable value says where it was kept', () => {
    localStorage.setItem(LIBRARY_KEY, 'not json');
    const s = createLibraryStore({ backend: fakeBackend().backend, now });
    expect(s.unreadable).toBe(`${LIBRARY_KEY}.unreadable.${new Date(clock).toISOString()}`);
    expect(localStorage.getItem(s.unreadable!)).toBe('not json');
  });

  test('entries missing a required text are dropped, duplicates keep the first, running jobs come back "Interrupted"', () => {
    const job = (id: string, state: string, extra = {}) => ({ ...baseJob, id, packId: 'a', state, ...extra });
    localStorage.setItem(LIBRARY_KEY, JSON.stringify({
      installed: [good, { ...good, name: 'dup' }, { ...good, id: 'b', name: 7 }, { ...good, id: 'c', author: undefined }, 'junk', { ...good, id: 'd', sizeBytes: 'big', iconUrl: 3 }],
      downloads: [job('j1', 'downloading', { phaseLabel: 'Downloading mods 1/2' }), job('j2', 'queued'), job('j3', 'done'), job('j4', 'weird'), { ...job('j5', 'done'), slug: null }],
    }));
    const s = loadLibrary();
    expect(s.installed.map((p) => [p.id, p.name, p.sizeBytes, p.iconUrl])).toEqual([['a', 'A', null, null], ['d', 'A', null, null]]);
    expect(s.downloads.map((j) => [j.id, j.state, j.error])).toEqual([['j1', 'error', 'Interrupted'], ['j2', 'error', 'Interrupted'], ['j3', 'done', undefined]]);
  });
});

describe('enqueueInstall', () => {
  test('two quick clicks under StrictMode give one job and one install call', () => {
    const fb = fakeBackend();
    let store: ReturnType<typeof createLibraryStore> | null = null;
    function Host() {
      const [s] = useState(() => createLibraryStore({ backend: fb.backend, now }));
      store = s;
      return createElement('button', { onClick: () => { s.enqueueInstall(pack('p')); } }, 'go');
    }
    const { getByText } = render(createElement(StrictMode, null, createElement(Host)));
    act(() => { getByText('go').click(); getByText('go').click(); });
    expect(fb.installs.map((c) => [c.slug, c.jobId])).toEqual([['p-slug', `p.${clock}`]]);
    expect(store!.state.get().downloads).toHaveLength(1);
    expect(store!.enqueueInstall(pack('p'))).toEqual({ jobId: `p.${clock}`, already: true });
  });

  test('an installed pack answers already with an empty job id and adds no row; the 25th job drops the oldest', () => {
    const fb = fakeBackend();
    const s = createLibraryStore({ backend: fb.backend, now, initial: { installed: [{ ...pack('in'), installedAt: 'x', lastPlayedAt: null, sizeBytes: 0 }], downloads: [] } });
    expect(s.enqueueInstall(pack('in'))).toEqual({ jobId: '', already: true });
    for (let i = 0; i < 25; i += 1) {
      clock += 1;
      s.enqueueInstall(pack(`p${i}`));
    }
    const ids = s.state.get().downloads.map((j) => j.packId);
    expect(ids).toHaveLength(24);
    expect(ids[0]).toBe('p24');
    expect(ids).not.toContain('p0');
  });

  test('reply before "done" and "done" before reply end the same way; an empty packName keeps the queued name', async () => {
    for (const order of ['reply-first', 'done-first'] as const) {
      const fb = fakeBackend();
      const s = createLibraryStore({ backend: fb.backend, now, initial: { installed: [], downloads: [] } });
      const detach = s.attach();
      await flush();
      const { jobId } = s.enqueueInstall(pack('p', { name: 'Queued Name' }));
      fb.emit({ jobId, phase: 'downloadingFiles', current: 1, total: 2, file_name: 'a.jar', progress: 0.5 });
      if (order === 'done-first') fb.emit({ jobId, phase: 'done' });
      fb.installs[0].d.resolve(report({ packName: '' }));
      await flush();
      if (order === 'reply-first') fb.emit({ jobId, phase: 'done' });
      const st = s.state.get();
      expect(st.downloads[0]).toMatchObject({ state: 'done', progress: 1 });
      expect(st.downloads[0].phaseLabel).toBeUndefined();
      expect(st.installed).toEqual([{
        ...pack('p', { name: 'Queued Name' }), installedAt: new Date(clock).toISOString(), lastPlayedAt: null, sizeBytes: null,
        instancePath: '/i/p', loader: 'fabric 0.16.0', minecraftVersion: '1.21.1',
      }]);
      detach();
    }
  });

  test('a failed reply marks the job; "cancelled" reads "Cancelled"; an event for an unknown job changes nothing', async () => {
    const fb = fakeBackend();
    const s = createLibraryStore({ backend: fb.backend, now, initial: { installed: [], downloads: [] } });
    s.attach();
    await flush();
    const a = s.enqueueInstall(pack('a'));
    clock += 1;
    const b = s.enqueueInstall(pack('b'));
    fb.emit({ jobId: a.jobId, phase: 'resolving' });
    const before = s.state.get();
    fb.emit({ jobId: 'nobody.1', phase: 'done' });
    expect(s.state.get()).toBe(before);
    fb.installs[0].d.reject('cancelled');
    fb.installs[1].d.reject(new Error('mod platform: 404'));
    await flush();
    const byId = Object.fromEntries(s.state.get().downloads.map((j) => [j.id, j]));
    expect(byId[a.jobId]).toMatchObject({ state: 'error', error: 'Cancelled' });
    expect(byId[a.jobId].phaseLabel).toBeUndefined();
    expect(byId[b.jobId]).toMatchObject({ state: 'error', error: 'mod platform: 404' });
  });

  test('cancelling removes the row at once; the later event and failed reply change nothing', async () => {
    const fb = fakeBackend();
    const s = createLibraryStore({ backend: fb.backend, now, initial: { installed: [], downloads: [] } });
    s.attach();
    await flush();
    const { jobId } = s.enqueueInstall(pack('p'));
    s.cancelDownload(jobId);
    expect(fb.cancels).toEqual([jobId]);
    expect(s.state.get().downloads).toEqual([]);
    fb.emit({ jobId, phase: 'cancelled' });
    fb.installs[0].d.reject('cancelled');
    await flush();
    expect(s.state.get()).toEqual({ installed: [], downloads: [] });
  });

  test('removing a pack keeps its running jobs; a reinstall registers it anew first with lastPlayedAt null', async () => {
    const fb = fakeBackend();
    const installedAt = 'then';
    const s = createLibraryStore({
      backend: fb.backend, now,
      initial: {
        installed: [{ ...pack('old'), installedAt, lastPlayedAt: null, sizeBytes: 0 }, { ...pack('p'), installedAt, lastPlayedAt: 'played', sizeBytes: 0 }],
        downloads: [{ ...baseJob, id: 'p.1', packId: 'p', state: 'downloading' }, { ...baseJob, id: 'p.0', packId: 'p', state: 'done' }],
      },
    });
    s.removePack('p');
    expect(s.state.get().installed.map((p) => p.id)).toEqual(['old']);
    expect(s.state.get().downloads.map((j) => j.id)).toEqual(['p.1']);
    s.cancelDownload('p.1');
    s.enqueueInstall(pack('p'));
    fb.installs[0].d.resolve(report());
    await flush();
    expect(s.state.get().installed.map((p) => [p.id, p.lastPlayedAt])).toEqual([['p', null], ['old', null]]);
  });

  test('every change is written to storage', () => {
    const fb = fakeBackend();
    const s = createLibraryStore({ backend: fb.backend, now, initial: { installed: [], downloads: [] } });
    s.enqueueInstall(pack('p'));
    expect(JSON.parse(localStorage.getItem(LIBRARY_KEY)!).downloads[0].packId).toBe('p');
  });
});

describe('web preview simulation', () => {
  test('ticks move the job to done and register it with the simulated size; detaching stops the timers', () => {
    vi.useFakeTimers();
    const fb = fakeBackend(false);
    const s = createLibraryStore({ backend: fb.backend, now, random: () => 0.5, initial: { installed: [], downloads: [] } });
    const detach = s.attach();
    const { jobId } = s.enqueueInstall(pack('p'));
    expect(fb.installs).toEqual([]);
    vi.advanceTimersByTime(220);
    expect(s.state.get().downloads[0]).toMatchObject({ state: 'downloading' });
    expect(s.state.get().downloads[0].progress).toBeCloseTo(0.08);
    vi.advanceTimersByTime(220 * 12);
    const job = s.state.get().downloads[0];
    expect(job).toMatchObject({ id: jobId, state: 'done', progress: 1 });
    expect(s.state.get().installed[0]).toMatchObject({ id: 'p', sizeBytes: job.totalBytes });
    expect(job.totalBytes).toBeGreaterThanOrEqual(180 * 1024 ** 2);
    s.enqueueInstall(pack('q'));
    detach();
    vi.advanceTimersByTime(220 * 20);
    expect(s.state.get().downloads[0]).toMatchObject({ packId: 'q', state: 'queued' });
  });
});

describe('sizes and kept files from the report', () => {
  test.each<[string, Partial<InstallReport>, number | null, Partial<DownloadJob>]>([
    ['a counted size is the pack\'s size', { sizeBytes: 1_048_576, keptAside: 0, backupPath: null }, 1_048_576, {}],
    ['a report without a size gives an unknown size', {}, null, {}],
    ['an update that kept files says how many and where', { sizeBytes: 10, keptAside: 3, backupPath: '/d/i/.tarnwick/backup/t' }, 10,
      { keptAside: 3, backupPath: '/d/i/.tarnwick/backup/t' }],
  ])('%s', async (_why, extra, size, kept) => {
    const fb = fakeBackend();
    const s = createLibraryStore({ backend: fb.backend, now, initial: { installed: [], downloads: [] } });
    const { jobId } = s.enqueueInstall(pack('p'));
    fb.installs[0].d.resolve(report(extra));
    await flush();
    expect(s.state.get().installed[0].sizeBytes).toBe(size);
    const job = s.state.get().downloads.find((j) => j.id === jobId)!;
    expect(job).toMatchObject({ state: 'done', ...kept });
    if (!kept.keptAside) expect(job.keptAside).toBeUndefined();
  });

  test('stored packs: a back-end install stored with 0 bytes reads as unknown, a simulated size stays', () => {
    const stored = { slug: 's', name: 'N', author: 'a', description: '', version: '1', iconUrl: null, installedAt: 'x', lastPlayedAt: null };
    localStorage.setItem(LIBRARY_KEY, JSON.stringify({
      installed: [{ ...stored, id: 'old', sizeBytes: 0, instancePath: '/i/old' }, { ...stored, id: 'new', sizeBytes: 2048, instancePath: '/i/new' },
        { ...stored, id: 'sim', sizeBytes: 0 }],
      downloads: [],
    }));
    expect(loadLibrary().installed.map((p) => [p.id, p.sizeBytes])).toEqual([['old', null], ['new', 2048], ['sim', 0]]);
  });
});

describe('a reload keeps the jobs the back end still runs', () => {
  const storedJob = (id: string, state: string) => ({ ...baseJob, id, packId: id.split('.')[0], slug: `${id.split('.')[0]}-slug`, state, phaseLabel: 'Downloading mods 1/2' });

  test('running jobs stay running until the back end says how each ended', async () => {
    localStorage.setItem(LIBRARY_KEY, JSON.stringify({
      installed: [],
      downloads: [storedJob('ok.1', 'downloading'), storedJob('gone.1', 'downloading'), storedJob('bad.1', 'queued'), storedJob('fin.1', 'done')],
    }));
    const fb = fakeBackend();
    const s = createLibraryStore({ backend: fb.backend, now });
    s.attach();
    await flush();
    expect(fb.awaits.map((a) => a.jobId)).toEqual(['ok.1', 'gone.1', 'bad.1']);
    const states = () => Object.fromEntries(s.state.get().downloads.map((j) => [j.id, [j.state, j.error]]));
    expect(states()).toEqual({ 'ok.1': ['downloading', undefined], 'gone.1': ['downloading', undefined], 'bad.1': ['queued', undefined], 'fin.1': ['done', undefined] });
    fb.emit({ jobId: 'ok.1', phase: 'extractingOverrides', current: 1, total: 2 });
    expect(s.state.get().downloads[0].phaseLabel).toBe('Extracting overrides 1/2');
    fb.awaits[0].resolve(report({ jobId: 'ok.1', packName: 'Ok Pack', sizeBytes: 4096 }));
    fb.awaits[1].resolve(null);
    fb.awaits[2].reject('Failed to download mrpack: HTTP 500');
    await flush();
    expect(states()).toEqual({
      'ok.1': ['done', undefined], 'gone.1': ['error', 'Interrupted'], 'bad.1': ['error', 'Failed to download mrpack: HTTP 500'], 'fin.1': ['done', undefined],
    });
    expect(s.state.get().installed.map((p) => [p.id, p.name, p.slug, p.sizeBytes, p.instancePath])).toEqual([['ok', 'Ok Pack', 'ok-slug', 4096, '/i/p']]);
  });

  test.each([
    ['the report comes before the "done" event', false],
    ['the "done" event comes before the report', true],
  ])('a resumed update ends with the kept-aside line of its one run: %s', async (_why, doneFirst) => {
    localStorage.setItem(LIBRARY_KEY, JSON.stringify({ installed: [], downloads: [storedJob('upd.7', 'downloading')] }));
    const fb = fakeBackend();
    const s = createLibraryStore({ backend: fb.backend, now });
    s.attach();
    await flush();
    expect(fb.installs).toHaveLength(0);
    expect(fb.awaits.map((a) => a.jobId)).toEqual(['upd.7']);
    if (doneFirst) fb.emit({ jobId: 'upd.7', phase: 'done' });
    fb.awaits[0].resolve(report({ jobId: 'upd.7', keptAside: 1, backupPath: '/d/i/.tarnwick/backup/t' }));
    await flush();
    if (!doneFirst) fb.emit({ jobId: 'upd.7', phase: 'done' });
    expect(s.state.get().downloads[0]).toMatchObject({ state: 'done', keptAside: 1, backupPath: '/d/i/.tarnwick/backup/t' });
    expect(fb.installs).toHaveLength(0);
  });

  test('the web preview cannot resume a simulated install: it reads "Interrupted" at once', () => {
    localStorage.setItem(LIBRARY_KEY, JSON.stringify({ installed: [], downloads: [storedJob('sim.1', 'downloading')] }));
    const fb = fakeBackend(false);
    const s = createLibraryStore({ backend: fb.backend, now });
    expect(fb.awaits).toHaveLength(0);
    expect(s.state.get().downloads[0]).toMatchObject({ state: 'error', error: 'Interrupted' });
  });
});
