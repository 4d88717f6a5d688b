import { useCallback, useEffect, useState } from 'react';
import { readKey, writeKey } from '../../../lib/storage';

export const FAVORITES_KEY = 'modpack.launcher.favorites';

/** The stored favourites: only the text entries of a stored list, in their order. */
export function loadFavorites(): string[] {
  if (typeof window === 'undefined') return [];
  const text = readKey(FAVORITES_KEY);
  if (!text) return [];
  try {
    const value: unknown = JSON.parse(text);
    return Array.isArray(value) ? value.filter((v): v is string => typeof v === 'string') : [];
  } catch {
    return [];
  }
}

function saveFavorites(ids: readonly string[]): void {
  // A full or disabled storage keeps the favourites for this run only (and says so).
  writeKey(FAVORITES_KEY, JSON.stringify(ids));
}

/** Without the id when present, else with it in front: newest first. */
export function toggled(ids: readonly string[], id: string): string[] {
  return ids.includes(id) ? ids.filter((x) => x !== id) : [id, ...ids];
}

export interface FavoritesApi {
  ids: string[];
  toggle(id: string): void;
  has(id: string): boolean;
}

export function useFavoritesStore(): FavoritesApi {
  const [ids, setIds] = useState<string[]>(loadFavorites);
  useEffect(() => saveFavorites(ids), [ids]);
  const toggle = useCallback((id: string) => setIds((prev) => toggled(prev, id)), []);
  const has = useCallback((id: string) => ids.includes(id), [ids]);
  return { ids, toggle, has };
}
