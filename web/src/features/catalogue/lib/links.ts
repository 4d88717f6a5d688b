/**
 * A remote address that may be opened or shown as a link: only http and https. Anything else
 * (javascript:, data:, file:, a relative path) gives null and the link is not shown.
 */
export function webUrl(value: unknown): string | null {
  if (typeof value !== 'string' || value.trim() === '') return null;
  try {
    const url = new URL(value.trim());
    return url.protocol === 'http:' || url.protocol === 'https:' ? url.href : null;
  } catch {
    return null;
  }
}
