// Text forms shared by the library views; sizes and ages are the catalogue's.
import { formatBytes } from '../catalogue/lib/format';

export { formatBytes };
export { timeAgo } from '../catalogue/lib/format';

/** A pack's size, or "—" when it is not known: an unknown size is not an empty pack. */
export function packSize(bytes: number | null): string {
  return bytes === null ? '—' : formatBytes(bytes);
}

/**
 * Up to two initials of a name: brackets dropped, first letter of each of the first two words.
 * Unlike the catalogue's pack initials, a one-word name gives one letter.
 */
export function nameInitials(name: string): string {
  return name
    .replace(/[[\]]/g, '')
    .split(/\s+/)
    .filter((w) => w !== '')
    .slice(0, 2)
    .map((w) => [...w][0].toUpperCase())
    .join('');
}
