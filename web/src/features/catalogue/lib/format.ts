// Small text formatters shared by the catalogue views and the library views.

/** 1.5K, 2.5M, 999; the "K" form runs up to 999,999 (999,950 reads 1000.0K). */
export function formatCount(n: number): string {
  if (n >= 1_000_000) return `${(n / 1_000_000).toFixed(1)}M`;
  if (n >= 1_000) return `${(n / 1_000).toFixed(1)}K`;
  return String(n);
}

export function formatBytes(n: number): string {
  const kib = 1024;
  if (n >= kib ** 3) return `${(n / kib ** 3).toFixed(1)} GB`;
  if (n >= kib ** 2) return `${(n / kib ** 2).toFixed(1)} MB`;
  if (n >= kib) return `${(n / kib).toFixed(1)} KB`;
  return `${n} B`;
}

const HOUR_MS = 3_600_000;
const DAY_MS = 86_400_000;

/** "Just now", "5h ago", "3d ago", "2mo ago", "1y ago"; a time in the future is "Just now". */
export function timeAgo(iso: string | null | undefined, now: number = Date.now()): string {
  if (!iso) return '—';
  const then = Date.parse(iso);
  if (Number.isNaN(then)) return iso;
  const elapsed = Math.max(0, now - then);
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

/**
 * The version shown for a search hit: its latest version, else the last of its game versions
 * sorted as plain text (so 1.9 sorts after 1.20.1), else an em dash.
 */
export function versionLabel(hit: { latest_version?: string | null; game_versions?: readonly string[] | null }): string {
  if (typeof hit.latest_version === 'string' && hit.latest_version !== '') return hit.latest_version;
  const versions = Array.isArray(hit.game_versions) ? hit.game_versions : [];
  if (versions.length === 0) return '—';
  return [...versions].sort()[versions.length - 1];
}

/** CRE for Create, AT for All the Mods 9, FB for [Fabric] Better MC. */
export function packInitials(name: string): string {
  const words = name.replace(/[[\]]/g, '').split(/\s+/).filter((w) => w !== '');
  if (words.length === 0) return '';
  if (words.length === 1) return Array.from(words[0]).slice(0, 3).join('').toUpperCase();
  return words.slice(0, 2).map((w) => Array.from(w)[0]).join('').toUpperCase();
}
