import type { LoaderId, SortIndex } from '../api/modrinthClient';

export const sortOptions: readonly { value: SortIndex; label: string }[] = [
  { value: 'downloads', label: 'Popular' },
  { value: 'follows', label: 'Followers' },
  { value: 'updated', label: 'Recently updated' },
  { value: 'newest', label: 'New' },
];

export const loaderOptions: readonly { value: LoaderId; label: string }[] = [
  { value: 'forge', label: 'Forge' },
  { value: 'fabric', label: 'Fabric' },
  { value: 'neoforge', label: 'NeoForge' },
  { value: 'quilt', label: 'Quilt' },
];

/** Fixed, not fetched; "Any" (the empty value) comes first in the select. */
export const gameVersionOptions: readonly string[] = ['1.21.4', '1.21.1', '1.20.1', '1.19.2', '1.18.2', '1.16.5', '1.12.2', '1.7.10'];

export const BROWSE_LIMIT = 24;
export const QUERY_DEBOUNCE_MS = 250;

/** Switches a loader chip: off when on, else on at the end of the list. */
export function toggleLoader(loaders: readonly LoaderId[], loader: LoaderId): LoaderId[] {
  return loaders.includes(loader) ? loaders.filter((l) => l !== loader) : [...loaders, loader];
}
