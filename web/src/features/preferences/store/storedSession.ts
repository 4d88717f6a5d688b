import { isPlainObject, noteStorageTrouble, readKey, removeKey, storage } from '../../../lib/storage';

export const SESSION_KEY = 'modpack.launcher.session';

export interface PanelSession {
  token: string;
  email: string;
  username: string;
}

export type SessionSource = 'api' | 'preview';

export interface StoredSession {
  source: SessionSource;
  session: PanelSession;
}

/** A panel session record with the three text fields the interface relies on, or null. */
export function asPanelSession(v: unknown): PanelSession | null {
  if (!isPlainObject(v)) return null;
  if (typeof v.token !== 'string' || typeof v.email !== 'string' || typeof v.username !== 'string') return null;
  return { token: v.token, email: v.email, username: v.username };
}

/** The stored sign-in record, or null; an unusable record is removed. */
export function readStoredSession(): StoredSession | null {
  const text = readKey(SESSION_KEY);
  if (text === null) return null;
  try {
    const raw: unknown = JSON.parse(text);
    if (isPlainObject(raw) && (raw.source === 'api' || raw.source === 'preview')) {
      const session = asPanelSession(raw.session);
      if (session) return { source: raw.source, session };
    }
  } catch {
    // falls through to removal
  }
  removeKey(SESSION_KEY);
  return null;
}

/** Stores the record; a storage failure is thrown to the caller. */
export function writeStoredSession(record: StoredSession): void {
  const s = storage();
  if (!s) throw new Error('Local storage is not available');
  try {
    s.setItem(SESSION_KEY, JSON.stringify({ source: record.source, session: record.session }));
  } catch (e) {
    noteStorageTrouble('write');
    throw e;
  }
}

export function clearStoredSession(): void {
  removeKey(SESSION_KEY);
}
