// Local storage access that never throws: storage may be missing (no window), disabled or full.
// What goes wrong is remembered, so the window can say once that stored data could not be read
// or cannot be written instead of starting silently at defaults.

/** What kept the page from its stored data: no storage at all, a read or a write that failed. */
export type StorageTrouble = 'unavailable' | 'read' | 'write';

let trouble: StorageTrouble | null = null;
const troubleListeners = new Set<() => void>();

/** Remembers the first trouble of this run; later ones add nothing to say. */
export function noteStorageTrouble(kind: StorageTrouble): void {
  if (trouble !== null) return;
  trouble = kind;
  for (const listener of [...troubleListeners]) listener();
}

/** The first storage trouble of this run, or null. */
export function storageTrouble(): StorageTrouble | null {
  return trouble;
}

export function subscribeStorageTrouble(listener: () => void): () => void {
  troubleListeners.add(listener);
  return () => troubleListeners.delete(listener);
}

/** Forgets the trouble seen so far (tests start each case afresh). */
export function resetStorageTrouble(): void {
  trouble = null;
}

export function storage(): Storage | null {
  if (typeof window === 'undefined') return null;
  try {
    const s = window.localStorage;
    if (!s) noteStorageTrouble('unavailable');
    return s ?? null;
  } catch {
    noteStorageTrouble('unavailable');
    return null;
  }
}

export function readKey(key: string): string | null {
  const s = storage();
  if (!s) return null;
  try {
    return s.getItem(key);
  } catch {
    noteStorageTrouble('read');
    return null;
  }
}

/** Stores `text` under `key`; false (and the trouble noted) when the storage refused it. */
export function writeKey(key: string, text: string): boolean {
  const s = storage();
  if (!s) return false;
  try {
    s.setItem(key, text);
    return true;
  } catch {
    noteStorageTrouble('write');
    return false;
  }
}

export function removeKey(key: string): void {
  try {
    storage()?.removeItem(key);
  } catch {
    // Nothing to do: the record simply stays unreadable next time.
  }
}

export function isPlainObject(v: unknown): v is Record<string, unknown> {
  return v !== null && typeof v === 'object' && !Array.isArray(v);
}
