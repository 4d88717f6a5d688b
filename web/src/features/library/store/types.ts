// The library's records: what is installed and the install jobs the interface started.

export type JobState = 'queued' | 'downloading' | 'done' | 'error';

/** What the shell queues: a mod platform project, shaped for the library. */
export interface PackRecord {
  id: string;
  slug: string;
  name: string;
  author: string;
  description: string;
  version: string;
  iconUrl: string | null;
}

export interface InstalledPack extends PackRecord {
  installedAt: string;
  lastPlayedAt: string | null;
  /** The bytes the install wrote (the simulated size in the web preview); null when not known. */
  sizeBytes: number | null;
  /** Desktop app only: the instance folder, loader label and game version from the back end. */
  instancePath?: string;
  loader?: string | null;
  minecraftVersion?: string | null;
}

export interface DownloadJob {
  /** The pack's id, a point and the time in milliseconds; also the back end's job id. */
  id: string;
  packId: string;
  slug: string;
  name: string;
  author: string;
  description: string;
  version: string;
  iconUrl: string | null;
  progress: number;
  state: JobState;
  startedAt: string;
  finishedAt: string | null;
  totalBytes: number;
  phaseLabel?: string;
  error?: string;
  /** An update's count of the user's own files it moved aside, and the folder they went to. */
  keptAside?: number;
  backupPath?: string;
}

export interface LibraryState {
  installed: InstalledPack[];
  downloads: DownloadJob[];
}

export const EMPTY_LIBRARY: LibraryState = { installed: [], downloads: [] };

export const LIBRARY_KEY = 'modpack.launcher.library';
export const MAX_JOBS = 24;
export const SIMULATED_SIZE_RANGE = { min: 180 * 1024 ** 2, max: 1.4 * 1024 ** 3 } as const;
export const SIMULATED_TICK_MS = 220;

export const isActive = (job: Pick<DownloadJob, 'state'>): boolean => job.state === 'queued' || job.state === 'downloading';
export const isFinished = (job: Pick<DownloadJob, 'state'>): boolean => job.state === 'done' || job.state === 'error';
