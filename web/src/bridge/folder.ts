import { errorText, invoke, isDesktopApp } from './runtime';

/**
 * Opens one of the launcher's own folders with the desktop's default handler for folders.
 * The back end checks the path (inside the launcher's data folder, links resolved). Answers
 * null once it opened, else the error text to show: a folder that does not open says why.
 */
export async function openFolder(path: string): Promise<string | null> {
  if (!isDesktopApp()) return 'Folders open only in the desktop app.';
  try {
    await invoke('opener:open_folder', { path });
    return null;
  } catch (e) {
    return errorText(e);
  }
}

/** A folder failure as the page shows it: the sentence, and the folder's path on its own. */
export interface FolderFailure {
  sentence: string;
  path: string;
}

/**
 * Splits the back end's "{sentence}: {path}" so the path can be shown (and selected) by
 * itself; a text of another form stays whole, with the path the page asked for beside it.
 */
export function folderFailure(text: string, path: string): FolderFailure {
  const tail = `: ${path}`;
  if (path !== '' && text.endsWith(tail) && text.length > tail.length) {
    return { sentence: `${text.slice(0, -tail.length)}.`, path };
  }
  return { sentence: text, path };
}
