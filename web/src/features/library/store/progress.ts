import { isActive, type DownloadJob } from './types';

/** The fields of an "install:progress" payload that the library reads. */
export interface ProgressPayload {
  jobId: string;
  phase: string;
  progress?: number;
  current?: number;
  total?: number;
}

const num = (v: unknown): number => (typeof v === 'number' && Number.isFinite(v) ? v : 0);
const clamp01 = (v: number): number => Math.min(1, Math.max(0, v));

/**
 * One progress event applied to its job. Returns the job unchanged (the same object) for a
 * phase the library does not know, and for a job that has already ended: events and the
 * install's reply race, and a late step of a failed install must not make it run again.
 */
export function applyProgress(job: DownloadJob, event: ProgressPayload, nowIso: string): DownloadJob {
  if (!isActive(job)) return job;
  const p = num(event.progress);
  const c = num(event.current);
  const t = num(event.total);
  const running = (progress: number, phaseLabel: string): DownloadJob =>
    ({ ...job, state: 'downloading', progress: clamp01(progress), phaseLabel });
  switch (event.phase) {
    case 'resolving':
      return running(Math.max(job.progress, 0.01), 'Resolving');
    case 'downloadingMrpack':
      return running(0.02 + 0.08 * p, 'Downloading pack manifest');
    case 'downloadingFiles':
      return running(0.1 + 0.82 * p, `Downloading mods ${c}/${t}`);
    case 'extractingOverrides':
      return running(0.92 + 0.07 * (t === 0 ? 1 : c / t), `Extracting overrides ${c}/${t}`);
    case 'done': {
      const { phaseLabel: _drop, ...rest } = job;
      return { ...rest, state: 'done', progress: 1, finishedAt: nowIso };
    }
    case 'cancelled': {
      const { phaseLabel: _drop, ...rest } = job;
      return { ...rest, state: 'error', error: 'Cancelled' };
    }
    default:
      return job;
  }
}

/** A payload as it may arrive: anything without a text job id and phase is not one. */
export function asProgressPayload(v: unknown): ProgressPayload | null {
  if (v === null || typeof v !== 'object') return null;
  const r = v as Record<string, unknown>;
  if (typeof r.jobId !== 'string' || typeof r.phase !== 'string') return null;
  return r as unknown as ProgressPayload;
}
