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
