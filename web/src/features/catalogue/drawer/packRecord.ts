import type { ProjectDetails, ProjectVersion } from '../api/modrinthClient';

/** What the catalogue hands the shell to queue an install. */
export interface PackRecord {
  id: string;
  slug: string;
  name: string;
  author: string;
  description: string;
  version: string;
  iconUrl: string | null;
}

/**
 * The drawer's install record: the newest version's number, else the last game version as the
 * platform listed them, else nothing.
 */
export function drawerPackRecord(project: ProjectDetails, versions: readonly ProjectVersion[], authorHint: string): PackRecord {
  const gameVersions = project.game_versions;
  const version = versions.length > 0
    ? versions[0].version_number
    : gameVersions.length > 0 ? gameVersions[gameVersions.length - 1] : '';
  return {
    id: project.id,
    slug: project.slug,
    name: project.title,
    author: authorHint,
    description: project.description,
    version,
    iconUrl: project.icon_url,
  };
}

/** game-mechanics reads Game Mechanics. */
export function categoryLabel(category: string): string {
  return category.replace(/-/g, ' ').replace(/(^|\s)(\S)/g, (_m, space: string, first: string) => space + first.toUpperCase());
}

/** The file a version row offers: the primary one, else the first, else none. */
export function versionFile(version: ProjectVersion) {
  return version.files.find((f) => f.primary) ?? version.files[0] ?? null;
}
