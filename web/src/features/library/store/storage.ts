import { isPlainObject, readKey, storage, writeKey } from '../../../lib/storage';
import { EMPTY_LIBRARY, LIBRARY_KEY, MAX_JOBS, type DownloadJob, type InstalledPack, type JobState, type LibraryState } from './types';

// Reading is strict field by field: an entry that lacks a required text is dropped rather
// than left to break a render later; optional fields fall back to their empty values.

type Raw = Record<string, unknown>;

const text = (r: Raw, k: string): string | undefined => (typeof r[k] === 'string' ? (r[k] as string) : undefined);
const textOrNull = (r: Raw, k: string): string | null => (typeof r[k] === 'string' ? (r[k] as string) : null);
const finite = (r: Raw, k: string): number | undefined =>
  typeof r[k] === 'number' && Number.isFinite(r[k]) ? (r[k] as number) : undefined;

const PACK_TEXTS = ['id', 'slug', 'name', 'author', 'description', 'version'] as const;
const JOB_STATES: readonly JobState[] = ['queued', 'downloading', 'done', 'error'];

function requiredTexts(r: Raw, keys: readonly string[]): Record<string, string> | null {
  const out: Record<string, string> = {};
  for (const k of keys) {
    const v = text(r, k);
    if (v === undefined) return null;
    out[k] = v;
  }
  return out;
}

export function readInstalledPack(v: unknown): InstalledPack | null {
  if (!isPlainObject(v)) return null;
  const t = requiredTexts(v, [...PACK_TEXTS, 'installedAt']);
  if (!t || t.id === '') return null;
  const pack: InstalledPack = {
    id: t.id, slug: t.slug, name: t.name, author: t.author, description: t.description, version: t.version,
    iconUrl: textOrNull(v, 'iconUrl'),
    installedAt: t.installedAt,
    lastPlayedAt: textOrNull(v, 'lastPlayedAt'),
    sizeBytes: null,
  };
  const instancePath = text(v, 'instancePath');
  if (instancePath !== undefined) pack.instancePath = instancePath;
  // Installs from before the back end counted its bytes were stored with 0.
  const size = finite(v, 'sizeBytes');
  if (size !== undefined && size >= 0 && !(size === 0 && instancePath !== undefined)) pack.sizeBytes = size;
  if ('loader' in v) pack.loader = textOrNull(v, 'loader');
  if ('minecraftVersion' in v) pack.minecraftVersion = textOrNull(v, 'minecraftVersion');
  return pack;
}

export function readDownloadJob(v: unknown): DownloadJob | null {
  if (!isPlainObject(v)) return null;
  const t = requiredTexts(v, ['id', 'packId', 'slug', 'name', 'author', 'description', 'version', 'startedAt']);
  if (!t || t.id === '') return null;
  const state = JOB_STATES.find((s) => s === v.state);
  if (!state) return null;
  const job: DownloadJob = {
    id: t.id, packId: t.packId, slug: t.slug, name: t.name, author: t.author, description: t.description, version: t.version,
    iconUrl: textOrNull(v, 'iconUrl'),
    progress: Math.min(1, Math.max(0, finite(v, 'progress') ?? 0)),
    state,
    startedAt: t.startedAt,
    finishedAt: textOrNull(v, 'finishedAt'),
    totalBytes: Math.max(0, finite(v, 'totalBytes') ?? 0),
  };
  const phaseLabel = text(v, 'phaseLabel');
  if (phaseLabel !== undefined) job.phaseLabel = phaseLabel;
  const error = text(v, 'error');
  if (error !== undefined) job.error = error;
  const keptAside = finite(v, 'keptAside');
  const backupPath = text(v, 'backupPath');
  if (keptAside !== undefined && keptAside > 0 && backupPath !== undefined) {
    job.keptAside = keptAside;
    job.backupPath = backupPath;
  }
  return job;
}

function readList<T extends { id: string }>(list: unknown[], read: (v: unknown) => T | null): T[] {
  const seen = new Set<string>();
  const out: T[] = [];
  for (const v of list) {
    const item = read(v);
    // Ids key the rows and the lookups, so a repeated id keeps only its first entry.
    if (!item || seen.has(item.id)) continue;
    seen.add(item.id);
    out.push(item);
  }
  return out;
}

/** Where an unreadable stored library is kept: the key, a point, the time it was set aside. */
export const UNREADABLE_LIBRARY_PREFIX = `${LIBRARY_KEY}.unreadable.`;

export interface LoadedLibrary {
  state: LibraryState;
  /**
   * Set when the stored value could not be read: the key it now lives under, or '' when it
   * could not be copied there (it then stays where it was, and this run writes nothing over it).
   */
  unreadable: string | null;
}

// When the stored value could not be kept aside, the one copy of the user's list is the one
// under the library key: nothing may be written over it in this run.
let writesHeld = false;

function readStored(raw: string, resumable: boolean): LibraryState | null {
  let parsed: unknown;
  try {
    parsed = JSON.parse(raw);
  } catch {
    return null;
  }
  if (!isPlainObject(parsed) || !Array.isArray(parsed.installed) || !Array.isArray(parsed.downloads)) return null;
  const installed = readList(parsed.installed, readInstalledPack);
  const downloads = readList(parsed.downloads, readDownloadJob).slice(0, MAX_JOBS).map((job): DownloadJob =>
    !resumable && (job.state === 'queued' || job.state === 'downloading') ? { ...job, state: 'error', error: 'Interrupted' } : job);
  return { installed, downloads };
}

/**
 * The stored library, and where a value that cannot be read was kept. Such a value is moved
 * under its own key named with the time before anything else is stored, so the list the user
 * had is never written over. Jobs that were queued or downloading come back as failed with
 * "Interrupted", unless `resumable`: the back end may still run them, and the caller asks it.
 */
export function loadLibraryChecked(nowIso: string = new Date().toISOString(), resumable = false): LoadedLibrary {
  const raw = readKey(LIBRARY_KEY);
  if (raw === null) return { state: EMPTY_LIBRARY, unreadable: null };
  const state = readStored(raw, resumable);
  if (state) return { state, unreadable: null };
  const aside = `${UNREADABLE_LIBRARY_PREFIX}${nowIso}`;
  try {
    const store = storage();
    if (!store) throw new Error('no storage');
    store.setItem(aside, raw);
    store.removeItem(LIBRARY_KEY);
    return { state: EMPTY_LIBRARY, unreadable: aside };
  } catch {
    writesHeld = true;
    return { state: EMPTY_LIBRARY, unreadable: '' };
  }
}

/** The stored library (see loadLibraryChecked). */
export function loadLibrary(): LibraryState {
  return loadLibraryChecked().state;
}

/** Writes the whole state; a storage that is missing or full is ignored. */
export function saveLibrary(state: LibraryState): void {
  if (writesHeld) return;
  // The library keeps working for this run (and the window says the storage failed).
  writeKey(LIBRARY_KEY, JSON.stringify(state));
}
