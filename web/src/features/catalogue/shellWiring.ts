import { useCallback, useState } from 'react';
import { openExternal } from '../../bridge';
import type { TabId } from '../preferences/store/preferences';
import type { InstallStatus } from '../shell/store/shellLogic';
import type { SearchHit } from './api/modrinthClient';
import type { PackCard } from './discover/packCard';
import type { HeroTarget } from './discover/slides';
import type { PackRecord } from './drawer/packRecord';
import { versionLabel } from './lib/format';

export type { PackRecord };

/** A Browse hit as the library queues it. */
export function hitToPackRecord(hit: SearchHit): PackRecord {
  return {
    id: hit.project_id,
    slug: hit.slug,
    name: hit.title,
    author: hit.author,
    description: hit.description,
    version: versionLabel(hit),
    iconUrl: hit.icon_url,
  };
}

/** A Discover card as the library queues it; null for a card without slug. */
export function cardToPackRecord(card: PackCard): PackRecord | null {
  if (!card.slug) return null;
  return {
    id: card.id,
    slug: card.slug,
    name: card.name,
    author: card.author,
    description: card.description,
    version: card.version,
    iconUrl: card.iconUrl ?? null,
  };
}

/** The project drawer's state in the shell: the open slug and the author the opener knew. */
export function useProjectDrawerState() {
  const [open, setOpen] = useState<{ slug: string; author: string } | null>(null);
  const openPack = useCallback((hit: { slug: string; author: string }) => {
    if (hit.slug) setOpen({ slug: hit.slug, author: hit.author });
  }, []);
  const openPackBySlug = useCallback((slug: string) => {
    if (slug) setOpen({ slug, author: '' });
  }, []);
  const close = useCallback(() => setOpen(null), []);
  return { slug: open?.slug ?? null, authorHint: open?.author ?? '', openPack, openPackBySlug, close };
}

/** A hero button: a tab target switches tabs; an external one opens outside the interface. */
export function heroCtaHandler(setActive: (tab: TabId) => void) {
  return (target: HeroTarget) => {
    if (target.kind === 'external') openExternal(target.url);
    else setActive(target.tab);
  };
}

/** What the catalogue views need from the library; the shell passes the library's own. */
export interface CatalogueInstall {
  installPack: (pack: PackRecord) => void;
  installStatusById: (id: string) => InstallStatus;
  installStatusBySlug: (slug: string | null) => InstallStatus;
}
