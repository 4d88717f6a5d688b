import { useCallback, useState, useSyncExternalStore } from 'react';
import { storageTrouble, subscribeStorageTrouble, type StorageTrouble } from '../../../lib/storage';

// The desktop shell checks the window's stored data before the page starts. When it had to put
// a damaged store back from its last good copy, set an unreadable one aside, or run without
// keeping anything, the first load's address says so; the page tells the user once. The page
// itself says so, too, when its own reads or writes of the storage fail.

export type StorageNotice =
  | { kind: 'restored'; savedAt: number }
  | { kind: 'unreadable'; path: string }
  | { kind: 'not-kept'; path: string; cause: string }
  | { kind: 'trouble'; trouble: StorageTrouble };

const STORAGE_PARAMETERS = ['storage', 'savedAt', 'path', 'cause'] as const;

/** The notice an address carries, or null for none or one the page does not know. */
export function storageNoticeOf(search: string): StorageNotice | null {
  const query = new URLSearchParams(search);
  const path = query.get('path') ?? '';
  switch (query.get('storage')) {
    case 'restored': {
      const savedAt = Number(query.get('savedAt'));
      return { kind: 'restored', savedAt: Number.isFinite(savedAt) && savedAt > 0 ? savedAt : 0 };
    }
    case 'unreadable':
      return { kind: 'unreadable', path };
    case 'not-kept':
      return { kind: 'not-kept', path, cause: query.get('cause') ?? '' };
    default:
      return null;
  }
}

/** Reads this page's notice once and takes it out of the address, so a reload does not repeat it. */
export function takeStorageNotice(location: Location = window.location, history: History = window.history): StorageNotice | null {
  const notice = storageNoticeOf(location.search);
  if (!notice) return null;
  try {
    const url = new URL(location.href);
    for (const name of STORAGE_PARAMETERS) url.searchParams.delete(name);
    history.replaceState(history.state, '', url.pathname + url.search + url.hash);
  } catch {
    // An address that cannot be rewritten only shows the notice again after a reload.
  }
  return notice;
}

function savedAtText(seconds: number): string {
  if (seconds <= 0) return 'an earlier start';
  return new Date(seconds * 1000).toLocaleString(undefined, { dateStyle: 'medium', timeStyle: 'short' });
}

function nextStep(cause: string): string {
  return /full|space/i.test(cause)
    ? 'Free some space on its disk, then start the launcher again.'
    : 'Make it a folder you can write to, then start the launcher again.';
}

const TROUBLE_TEXT: Readonly<Record<StorageTrouble, string>> = Object.freeze({
  unavailable: 'Settings are not kept this time: the window has no storage to keep them in. Changes in this run are lost when the launcher closes.',
  read: 'Your stored settings could not be read, so the launcher starts with its defaults.',
  write: 'Settings cannot be saved: the window\'s storage refused to write them. Changes in this run are lost when the launcher closes.',
});

export function storageNoticeText(notice: StorageNotice): string {
  switch (notice.kind) {
    case 'restored':
      return `Your stored settings were damaged and have been restored from their last good state (${savedAtText(notice.savedAt)}).`;
    case 'unreadable':
      return `Your stored settings could not be read, so the launcher starts with its defaults. The unreadable file was kept as ${notice.path}.`;
    case 'not-kept': {
      const cause = notice.cause === '' ? '' : ` (${notice.cause})`;
      return `Settings are not kept this time: the launcher could not use its data folder ${notice.path}${cause}. ${nextStep(notice.cause)}`;
    }
    case 'trouble':
      return TROUBLE_TEXT[notice.trouble];
  }
}

/** Whether the notice reports a loss (shown as an alert) rather than a recovery. */
export function isLoss(notice: StorageNotice): boolean {
  return notice.kind !== 'restored';
}

/**
 * The notice to show now: the shell's, then the page's own storage trouble, each once until
 * dismissed. Trouble the page meets while storage is not kept anyway adds nothing.
 */
export function useStorageNotice(fromShell: StorageNotice | null) {
  const trouble = useSyncExternalStore(subscribeStorageTrouble, storageTrouble, storageTrouble);
  const [dismissed, setDismissed] = useState<ReadonlySet<string>>(() => new Set());
  const candidates: StorageNotice[] = [];
  if (fromShell) candidates.push(fromShell);
  if (trouble && fromShell?.kind !== 'not-kept') candidates.push({ kind: 'trouble', trouble });
  const current = candidates.find((n) => !dismissed.has(n.kind)) ?? null;
  const dismiss = useCallback(() => {
    if (current) setDismissed((prev) => new Set(prev).add(current.kind));
  }, [current]);
  return { notice: current, dismiss };
}
