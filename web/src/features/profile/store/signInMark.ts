import { isPlainObject, readKey, removeKey, storage } from '../../../lib/storage';

// A Microsoft sign-in lives only in the page: the back end keeps nothing between polls, and the
// device code is what redeems the grant once the user has approved it, so it is never written
// to storage. What is kept is only that a sign-in was running and since when, so a page brought
// back after its web process ended can say the sign-in stopped instead of dropping it silently.

export const SIGN_IN_MARK_KEY = 'modpack.launcher.signInRunning';

/** Records that a sign-in is running (no code, no token: the start time only). */
export function markSignInRunning(startedAt: number): void {
  try {
    storage()?.setItem(SIGN_IN_MARK_KEY, JSON.stringify({ startedAt }));
  } catch {
    // A full or missing storage only costs the notice after a restore.
  }
}

export function clearSignInMark(): void {
  if (readKey(SIGN_IN_MARK_KEY) !== null) removeKey(SIGN_IN_MARK_KEY);
}

/** Whether the page before this one left a sign-in running; the mark is removed either way. */
export function takeSignInMark(): boolean {
  const text = readKey(SIGN_IN_MARK_KEY);
  if (text === null) return false;
  removeKey(SIGN_IN_MARK_KEY);
  try {
    const raw: unknown = JSON.parse(text);
    return isPlainObject(raw) && typeof raw.startedAt === 'number' && Number.isFinite(raw.startedAt);
  } catch {
    return false;
  }
}
