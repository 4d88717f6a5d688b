// Text forms shared by the library views; sizes and ages are the catalogue's.
export { formatBytes, timeAgo } from '../catalogue/lib/format';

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
