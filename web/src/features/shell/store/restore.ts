import { isPlainObject, readKey } from '../../../lib/storage';
import { PREFS_KEY, type Preferences, type TabId } from '../../preferences/store/preferences';
import { initialTab } from './shellLogic';

// When the window's web process ends (a crash, the engine's memory limit, the system running
// out of memory), the desktop shell loads the page again with the reason in its address. The
// back end kept running meanwhile: the stores ask it again for the running installs and games,
// the stored session signs in again, and the shell reopens the tab the user had.

export type RestoreReason = 'crashed' | 'memory' | 'ended';

export interface RestoreNotice {
  reason: RestoreReason;
}

/** What happened to the web process, in words that follow "its web process". */
const REASON_WORDS: Readonly<Record<RestoreReason, string>> = Object.freeze({
  crashed: 'stopped unexpectedly',
  memory: 'was stopped for using too much memory',
  ended: 'was shut down on request',
});

const RESTORE_PARAMETER = 'restored';

function isReason(value: string): value is RestoreReason {
  return Object.prototype.hasOwnProperty.call(REASON_WORDS, value);
}

/** The notice an address carries, or null. A reason the page does not know reads as a crash. */
export function restoreNoticeOf(search: string): RestoreNotice | null {
  const value = new URLSearchParams(search).get(RESTORE_PARAMETER);
  if (value === null) return null;
  return { reason: isReason(value) ? value : 'crashed' };
}

/** Reads the notice of this page once and takes it out of the address, so a later reload does not repeat it. */
export function takeRestoreNotice(location: Location = window.location, history: History = window.history): RestoreNotice | null {
  const notice = restoreNoticeOf(location.search);
  if (!notice) return null;
  try {
    const url = new URL(location.href);
    url.searchParams.delete(RESTORE_PARAMETER);
    history.replaceState(history.state, '', url.pathname + url.search + url.hash);
  } catch {
    // An address that cannot be rewritten only shows the notice again after a reload.
  }
  return notice;
}

export function restoredText(notice: RestoreNotice): string {
  return `The window was restored: its web process ${REASON_WORDS[notice.reason]}. Running games and installs were not affected.`;
}

/**
 * The tab a restored window opens on: the one it showed. Unlike a fresh start, that may be the
 * editor, once its terms were accepted (a stored "editor" is otherwise never reopened).
 */
export function restoredTab(
  prefs: Pick<Preferences, 'lastTab' | 'defaultTab' | 'editorTosAcceptedAt'>,
  storedPrefsText: string | null = readKey(PREFS_KEY),
): TabId {
  if (prefs.editorTosAcceptedAt > 0 && storedLastTab(storedPrefsText) === 'editor') return 'editor';
  return initialTab(prefs);
}

function storedLastTab(text: string | null): unknown {
  if (text === null) return undefined;
  try {
    const raw: unknown = JSON.parse(text);
    return isPlainObject(raw) ? raw.lastTab : undefined;
  } catch {
    return undefined;
  }
}
