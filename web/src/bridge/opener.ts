import { invoke, isDesktopApp } from './runtime';

// Links come from remote data (project pages, licence texts, panel replies), so only these
// schemes are ever handed on; file: is there for the two folder buttons, whose URLs are built
// by folderUrl below.
const ALLOWED_SCHEMES = new Set(['http:', 'https:', 'mailto:', 'tel:', 'file:']);

/** The scheme-checked form of a URL, or null when it must not be opened. */
export function allowedExternalUrl(url: string): string | null {
  if (typeof url !== 'string' || url.trim() === '') return null;
  let parsed: URL;
  try {
    parsed = new URL(url.trim());
  } catch {
    return null;
  }
  return ALLOWED_SCHEMES.has(parsed.protocol) ? parsed.href : null;
}

/** "file://" URL of an absolute folder path, each segment percent-encoded. */
export function folderUrl(absolutePath: string): string {
  const segments = absolutePath.split('/').map((s) => encodeURIComponent(s));
  return `file://${segments.join('/')}`;
}

function openInPage(url: string): void {
  try {
    window.open(url, '_blank', 'noopener,noreferrer');
  } catch {
    // Nothing else to try: links never fail visibly.
  }
}

/**
 * Opens a link with the desktop's default handler; falls back to the page's own window-open
 * when the opener refuses it (a folder's file: URL) or when there is no desktop app. URLs of
 * any other scheme open nothing.
 */
export function openExternal(url: string): void {
  const safe = allowedExternalUrl(url);
  if (safe === null) return;
  if (!isDesktopApp()) {
    openInPage(safe);
    return;
  }
  invoke('opener:open_url', { url: safe }).catch(() => openInPage(safe));
}
