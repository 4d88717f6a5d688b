import { MODRINTH_SITE_BASE, PANEL_BASE_URL } from '../../../config';
import type { InstalledPack } from '../../library/store/types';

/** The packs whose name, author, description and version contain the search text (any case). */
export function filterPacks(packs: readonly InstalledPack[], query: string): InstalledPack[] {
  const q = query.trim().toLowerCase();
  if (q === '') return [...packs];
  return packs.filter((p) => [p.name, p.author, p.description, p.version].join(' ').toLowerCase().includes(q));
}

/** The pack's page on the mod platform's web site; the slug is one path segment. */
export function packPageUrl(slug: string): string {
  return `${MODRINTH_SITE_BASE}/modpack/${encodeURIComponent(slug)}`;
}

export const panelServersUrl = (): string => `${PANEL_BASE_URL}/servers`;
export const panelHostingUrl = (): string => `${PANEL_BASE_URL}/minecraft-modpack-hosting`;
