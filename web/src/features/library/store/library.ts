import { useEffect, useState } from 'react';
import { holdSubscriptions } from '../../../bridge';
import { createExternalStore, useExternalStore, type ExternalStore } from '../../../lib/externalStore';
import { bridgeBackend, errorText, type InstallReport, type LibraryBackend } from '../api/backend';
import { applyProgress, asProgressPayload } from './progress';
import { loadLibraryChecked, saveLibrary } from './storage';
import {
  MAX_JOBS, SIMULATED_SIZE_RANGE, SIMULATED_TICK_MS, isActive, isFinished,
  type DownloadJob, type InstalledPack, type LibraryState, type PackRecord,
} from './types';

export interface EnqueueResult {
  jobId: string;
  already: boolean;
}

export interface LibraryStore {
  state: ExternalStore<LibraryState>;
  /** Where a stored library that could not be read was kept ('' when it stayed in place), or null. */
  unreadable: string | null;
  enqueueInstall(pack: PackRecord): EnqueueResult;
  removePack(id: string): void;
  cancelDownload(jobId: string): void;
  clearCompletedDownloads(): void;
  markPlayed(id: string): void;
  registerInstalled(pack: InstalledPack): void;
  /** Subscribes to the back end's progress events; returns the function that undoes it and stops timers. */
  attach(): () => void;
}

export interface LibraryDeps {
  backend?: LibraryBackend;
  now?: () => number;
  random?: () => number;
  initial?: LibraryState;
}

/** Puts a pack first, or replaces the one with its id in place keeping when it was last played. */
function withInstalled(list: InstalledPack[], pack: InstalledPack): InstalledPack[] {
  const i = list.findIndex((p) => p.id === pack.id);
  if (i < 0) return [pack, ...list];
  const next = list.slice();
  next[i] = { ...pack, lastPlayedAt: list[i].lastPlayedAt };
  return next;
}

/** The size a report gives, or null for a back end that does not count it. */
function reportedSize(report: InstallReport): number | null {
  const n = report.sizeBytes;
  return typeof n === 'number' && Number.isFinite(n) && n >= 0 ? n : null;
}

/** Where an update moved the user's own files, when it moved any. */
function keptFiles(report: InstallReport): Pick<DownloadJob, 'keptAside' | 'backupPath'> | null {
  const n = report.keptAside;
  if (typeof n !== 'number' || !Number.isFinite(n) || n <= 0 || typeof report.backupPath !== 'string') return null;
  return { keptAside: n, backupPath: report.backupPath };
}

const packOfJob = (job: DownloadJob): PackRecord => ({
  id: job.packId, slug: job.slug, name: job.name, author: job.author, description: job.description,
  version: job.version, iconUrl: job.iconUrl,
});

export function createLibraryStore(deps: LibraryDeps = {}): LibraryStore {
  const backend = deps.backend ?? bridgeBackend;
  const now = deps.now ?? Date.now;
  const random = deps.random ?? Math.random;
  const loaded = deps.initial
    ? { state: deps.initial, unreadable: null }
    : loadLibraryChecked(new Date(now()).toISOString(), backend.isDesktop());
  const state = createExternalStore<LibraryState>(loaded.state);
  const timers = new Map<string, ReturnType<typeof setInterval>>();
  const iso = () => new Date(now()).toISOString();

  state.subscribe(() => saveLibrary(state.get()));

  // Every change goes through the latest state, so events, replies and ticks never undo each other.
  const updateJob = (jobId: string, change: (job: DownloadJob) => DownloadJob) =>
    state.set((s) => {
      const i = s.downloads.findIndex((j) => j.id === jobId);
      if (i < 0) return s;
      const next = change(s.downloads[i]);
      if (next === s.downloads[i]) return s;
      const downloads = s.downloads.slice();
      downloads[i] = next;
      return { ...s, downloads };
    });

  const register = (pack: InstalledPack) => state.set((s) => ({ ...s, installed: withInstalled(s.installed, pack) }));

  const stopTimer = (jobId: string) => {
    const t = timers.get(jobId);
    if (t !== undefined) clearInterval(t);
    timers.delete(jobId);
  };

  const finishFromReport = (pack: PackRecord, jobId: string, report: InstallReport) => {
    // A job already ended as failed or cancelled keeps that end.
    const ended = state.get().downloads.find((j) => j.id === jobId);
    if (ended && ended.state === 'error') return;
    register({
      ...pack,
      name: report.packName !== '' ? report.packName : pack.name,
      installedAt: iso(),
      lastPlayedAt: null,
      sizeBytes: reportedSize(report),
      instancePath: report.instancePath,
      loader: report.loader,
      minecraftVersion: report.minecraftVersion,
    });
    // The reply means the install is complete; a lost "done" event must not leave the row running.
    updateJob(jobId, (job) => {
      if (job.state === 'error') return job;
      const kept = keptFiles(report);
      if (!isActive(job)) return kept ? { ...job, ...kept } : job;
      const { phaseLabel: _drop, ...rest } = job;
      return { ...rest, ...kept, state: 'done', progress: 1, finishedAt: iso() };
    });
  };

  const interrupt = (jobId: string) => updateJob(jobId, (job) => {
    if (!isActive(job)) return job;
    const { phaseLabel: _drop, ...rest } = job;
    return { ...rest, state: 'error', error: 'Interrupted', finishedAt: iso() };
  });

  // Jobs that were running when the interface was last reloaded: the back end may run them
  // still (their events keep moving the row) and tells how each ended, or that it never knew it.
  const resume = (job: DownloadJob) => {
    let call: Promise<InstallReport | null>;
    try {
      call = backend.awaitInstall(job.id);
    } catch (e) {
      call = Promise.reject(e);
    }
    call.then(
      (report) => (report === null ? interrupt(job.id) : finishFromReport(packOfJob(job), job.id, report)),
      (e) => failFromReply(job.id, e),
    );
  };

  const failFromReply = (jobId: string, e: unknown) => {
    const t = errorText(e);
    updateJob(jobId, (job) => {
      // A job that already ended (a "done" or "cancelled" event came first) keeps that end.
      if (!isActive(job)) return job;
      const { phaseLabel: _drop, ...rest } = job;
      return { ...rest, state: 'error', error: t === 'cancelled' ? 'Cancelled' : t, finishedAt: iso() };
    });
  };

  const simulationStep = (jobId: string) => {
    const job = state.get().downloads.find((j) => j.id === jobId);
    if (!job || isFinished(job)) return;
    const progress = Math.min(1, job.progress + 0.06 + random() * 0.04);
    if (progress < 1) {
      updateJob(jobId, (j) => ({ ...j, progress, state: 'downloading' }));
      return;
    }
    stopTimer(jobId);
    updateJob(jobId, (j) => ({ ...j, progress: 1, state: 'done', finishedAt: iso() }));
    register({
      id: job.packId, slug: job.slug, name: job.name, author: job.author, description: job.description,
      version: job.version, iconUrl: job.iconUrl,
      installedAt: iso(), lastPlayedAt: null, sizeBytes: job.totalBytes,
    });
  };

  if (backend.isDesktop()) state.get().downloads.filter(isActive).forEach(resume);

  const api: LibraryStore = {
    state,
    unreadable: loaded.unreadable,
    enqueueInstall(pack) {
      // Decided against the latest state and outside any updater: two quick clicks give one job.
      const s = state.get();
      const running = s.downloads.find((j) => j.packId === pack.id && isActive(j));
      if (running) return { jobId: running.id, already: true };
      if (s.installed.some((p) => p.id === pack.id)) return { jobId: '', already: true };
      const jobId = `${pack.id}.${now()}`;
      const { min, max } = SIMULATED_SIZE_RANGE;
      const job: DownloadJob = {
        id: jobId, packId: pack.id, slug: pack.slug, name: pack.name, author: pack.author,
        description: pack.description, version: pack.version, iconUrl: pack.iconUrl,
        progress: 0, state: 'queued', startedAt: iso(), finishedAt: null,
        totalBytes: min + random() * (max - min),
      };
      state.set((cur) => ({ ...cur, downloads: [job, ...cur.downloads.filter((j) => j.id !== jobId)].slice(0, MAX_JOBS) }));
      if (backend.isDesktop()) {
        let call: Promise<InstallReport>;
        try {
          call = backend.installModpack(pack.slug, jobId);
        } catch (e) {
          call = Promise.reject(e);
        }
        call.then((report) => finishFromReport(pack, jobId, report), (e) => failFromReply(jobId, e));
      } else {
        timers.set(jobId, setInterval(() => simulationStep(jobId), SIMULATED_TICK_MS));
      }
      return { jobId, already: false };
    },
    removePack(id) {
      state.set((s) => ({
        installed: s.installed.filter((p) => p.id !== id),
        downloads: s.downloads.filter((j) => j.packId !== id || isActive(j)),
      }));
    },
    cancelDownload(jobId) {
      stopTimer(jobId);
      if (backend.isDesktop()) {
        try {
          backend.cancelInstall(jobId).catch(() => {});
        } catch {
          // A cancel that cannot be sent changes nothing on screen.
        }
      }
      state.set((s) => (s.downloads.some((j) => j.id === jobId) ? { ...s, downloads: s.downloads.filter((j) => j.id !== jobId) } : s));
    },
    clearCompletedDownloads() {
      state.set((s) => (s.downloads.some(isFinished) ? { ...s, downloads: s.downloads.filter((j) => !isFinished(j)) } : s));
    },
    markPlayed(id) {
      const at = iso();
      state.set((s) => (s.installed.some((p) => p.id === id)
        ? { ...s, installed: s.installed.map((p) => (p.id === id ? { ...p, lastPlayedAt: at } : p)) }
        : s));
    },
    registerInstalled(pack) {
      register(pack);
    },
    attach() {
      const gone = { current: false };
      const drop = holdSubscriptions([
        () => backend.onInstallProgress((payload) => {
          if (gone.current) return;
          const event = asProgressPayload(payload);
          if (event) updateJob(event.jobId, (job) => applyProgress(job, event, iso()));
        }),
      ], gone);
      return () => {
        drop();
        for (const id of [...timers.keys()]) stopTimer(id);
      };
    },
  };
  return api;
}

/** The shell's library: created once, subscribed while mounted. */
export function useLibraryStore() {
  const [api] = useState(() => createLibraryStore());
  const { installed, downloads } = useExternalStore(api.state);
  useEffect(() => {
    saveLibrary(api.state.get());
    return api.attach();
  }, [api]);
  return {
    installed,
    downloads,
    enqueueInstall: api.enqueueInstall,
    removePack: api.removePack,
    cancelDownload: api.cancelDownload,
    clearCompletedDownloads: api.clearCompletedDownloads,
    markPlayed: api.markPlayed,
    registerInstalled: api.registerInstalled,
    unreadable: api.unreadable,
  };
}
