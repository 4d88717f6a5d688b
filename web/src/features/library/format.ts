// Text forms of sizes and ages shared by the library views.

const KB = 1024;
const MB = 1024 ** 2;
const GB = 1024 ** 3;

/** A byte count as "1.5 KB", "180.0 MB", "1.2 GB" or "512 B". */
export function formatBytes(n: number): string {
  if (!Number.isFinite(n)) return '0 B';
  if (n >= GB) return `${(n / GB).toFixed(1)} GB`;
  if (n >= MB) return `${(n / MB).toFixed(1)} MB`;
  if (n >= KB) return `${(n / KB).toFixed(1)} KB`;
  return `${n} B`;
}

const DAY_MS = 86_400_000;
const HOUR_MS = 3_600_000;

/** How long ago a date-time text lies: "Just now", "5h ago", "3d ago", "2mo ago", "1y ago". */
export function timeAgo(text: string | null | undefined, now: number = Date.now()): string {
  if (text === null || text === undefined || text === '') return '—';
  const at = Date.parse(text);
  if (Number.isNaN(at)) return text;
  const elapsed = Math.max(0, now - at);
  const days = Math.floor(elapsed / DAY_MS);
  if (days === 0) {
    const hours = Math.floor(elapsed / HOUR_MS);
    return hours === 0 ? 'Just now' : `${hours}h ago`;
  }
  if (days < 30) return `${days}d ago`;
  const months = Math.floor(days / 30);
  if (months < 12) return `${months}mo ago`;
  return `${Math.floor(months / 12)}y ago`;
}

/** Up to two initials of a name: brackets dropped, first letter of each of the first two words. */
export function nameInitials(name: string): string {
  return name
    .replace(/[[\]]/g, '')
    .split(/\s+/)
    .filter((w) => w !== '')
    .slice(0, 2)
    .map((w) => [...w][0].toUpperCase())
    .join('');
}
