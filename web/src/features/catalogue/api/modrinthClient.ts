import { MODRINTH_API_BASE } from '../../../config';
import { getJson as getRemoteJson } from '../../../lib/remote/boundedFetch';

// The mod platform's public API, read from the web view itself: a modpack search, one
// project and its versions. No credentials and no retry; every request is bounded in time
// and size, and its failures carry a text naming the platform and the cause.

export type SortIndex = 'downloads' | 'follows' | 'updated' | 'newest';
export type LoaderId = 'forge' | 'fabric' | 'neoforge' | 'quilt';

export interface SearchOptions {
  query?: string;
  limit?: number;
  index?: SortIndex;
  loaders?: readonly string[];
  gameVersions?: readonly string[];
}

export interface SearchHit {
  project_id: string;
  slug: string;
  title: string;
  author: string;
  description: string;
  downloads: number;
  follows: number;
  icon_url: string | null;
  latest_version?: string;
  game_versions?: string[];
  license?: string;
  date_modified?: string;
  date_created?: string;
}

export interface ProjectLicense {
  id: string;
  url?: string | null;
  name?: string;
}

export interface GalleryImage {
  url: string;
  title?: string | null;
}

export interface ProjectDetails {
  id: string;
  slug: string;
  title: string;
  description: string;
  body: string;
  icon_url: string | null;
  downloads: number;
  followers: number;
  updated: string;
  loaders: string[];
  categories: string[];
  gallery: GalleryImage[];
  game_versions: string[];
  license?: ProjectLicense | null;
  source_url?: string | null;
  wiki_url?: string | null;
  discord_url?: string | null;
  issues_url?: string | null;
}

export interface VersionFile {
  url: string;
  size: number;
  primary: boolean;
}

export interface ProjectVersion {
  id: string;
  version_number: string;
  version_type: string;
  loaders: string[];
  game_versions: string[];
  date_published: string;
  files: VersionFile[];
}

const HEADERS = { Accept: 'application/json' } as const;

/**
 * The search address: `limit`, `index`, `facets` (compact JSON, every inner list a condition,
 * its entries alternatives) and `query` when it is not blank, in that order. Never an offset.
 */
export function searchUrl(options: SearchOptions, base: string = MODRINTH_API_BASE): string {
  const facets: string[][] = [['project_type:modpack']];
  if (options.loaders && options.loaders.length > 0) facets.push(options.loaders.map((l) => `categories:${l}`));
  if (options.gameVersions && options.gameVersions.length > 0) facets.push(options.gameVersions.map((v) => `versions:${v}`));
  const params = new URLSearchParams();
  params.set('limit', String(options.limit ?? DEFAULT_SEARCH_LIMIT));
  params.set('index', options.index ?? 'downloads');
  params.set('facets', JSON.stringify(facets));
  const query = (options.query ?? '').trim();
  if (query !== '') params.set('query', query);
  return `${base}/search?${params.toString()}`;
}

/** A project's address; the id or slug is one path segment whatever it holds. */
export function projectUrl(idOrSlug: string, base: string = MODRINTH_API_BASE): string {
  return `${base}/project/${encodeURIComponent(idOrSlug)}`;
}

export function projectVersionsUrl(idOrSlug: string, base: string = MODRINTH_API_BASE): string {
  return `${projectUrl(idOrSlug, base)}/version`;
}

/** The search limit when the options name none. */
export const DEFAULT_SEARCH_LIMIT = 20;
/** Versions kept of a project's list: the newest, which the drawer shows and installs from. */
export const VERSIONS_KEPT = 20;

function getJson(url: string, signal?: AbortSignal): Promise<unknown> {
  return getRemoteJson(url, 'mod-platform', { headers: HEADERS, signal, credentials: 'omit' });
}

/**
 * A search reply's hits, no more than the request asked for: a platform that sends thousands
 * must not make the views build thousands of cards.
 */
export function hitsOf(body: unknown, limit: number): SearchHit[] {
  const hits = record(body).hits;
  return Array.isArray(hits) ? hits.slice(0, Math.max(0, limit)).map(toSearchHit) : [];
}

export interface VersionList {
  /** The newest VERSIONS_KEPT versions, in the platform's order. */
  versions: ProjectVersion[];
  /** How many the platform listed. */
  total: number;
}

export function versionsOf(body: unknown, keep: number = VERSIONS_KEPT): VersionList {
  if (!Array.isArray(body)) return { versions: [], total: 0 };
  return { versions: body.slice(0, keep).map(toProjectVersion), total: body.length };
}

// The platform always sends these fields; a reply that lacks one (or sends the wrong type)
// must still not break the views, so every field read is coerced to its expected shape.
const text = (v: unknown, fallback = ''): string => (typeof v === 'string' ? v : fallback);
const nullableText = (v: unknown): string | null => (typeof v === 'string' ? v : null);
const count = (v: unknown): number => (typeof v === 'number' && Number.isFinite(v) ? v : 0);
const texts = (v: unknown): string[] => (Array.isArray(v) ? v.filter((x): x is string => typeof x === 'string') : []);
const record = (v: unknown): Record<string, unknown> => (v !== null && typeof v === 'object' && !Array.isArray(v) ? (v as Record<string, unknown>) : {});

export function toSearchHit(raw: unknown): SearchHit {
  const r = record(raw);
  const hit: SearchHit = {
    project_id: text(r.project_id),
    slug: text(r.slug),
    title: text(r.title),
    author: text(r.author),
    description: text(r.description),
    downloads: count(r.downloads),
    follows: count(r.follows),
    icon_url: nullableText(r.icon_url),
  };
  if (typeof r.latest_version === 'string') hit.latest_version = r.latest_version;
  if (Array.isArray(r.game_versions)) hit.game_versions = texts(r.game_versions);
  if (typeof r.license === 'string') hit.license = r.license;
  if (typeof r.date_modified === 'string') hit.date_modified = r.date_modified;
  if (typeof r.date_created === 'string') hit.date_created = r.date_created;
  return hit;
}

export function toProjectDetails(raw: unknown): ProjectDetails {
  const r = record(raw);
  const lic = r.license === null || r.license === undefined ? undefined : record(r.license);
  return {
    id: text(r.id),
    slug: text(r.slug),
    title: text(r.title),
    description: text(r.description),
    body: text(r.body),
    icon_url: nullableText(r.icon_url),
    downloads: count(r.downloads),
    followers: count(r.followers),
    updated: text(r.updated),
    loaders: texts(r.loaders),
    categories: texts(r.categories),
    gallery: (Array.isArray(r.gallery) ? r.gallery : []).map(record).filter((g) => typeof g.url === 'string')
      .map((g) => ({ url: g.url as string, title: nullableText(g.title) })),
    game_versions: texts(r.game_versions),
    license: lic ? { id: text(lic.id), url: nullableText(lic.url), ...(typeof lic.name === 'string' ? { name: lic.name } : {}) } : undefined,
    source_url: nullableText(r.source_url),
    wiki_url: nullableText(r.wiki_url),
    discord_url: nullableText(r.discord_url),
    issues_url: nullableText(r.issues_url),
  };
}

export function toProjectVersion(raw: unknown): ProjectVersion {
  const r = record(raw);
  return {
    id: text(r.id),
    version_number: text(r.version_number),
    version_type: text(r.version_type),
    loaders: texts(r.loaders),
    game_versions: texts(r.game_versions),
    date_published: text(r.date_published),
    files: (Array.isArray(r.files) ? r.files : []).map(record).map((f) => ({
      url: text(f.url),
      size: count(f.size),
      primary: f.primary === true,
    })),
  };
}

export async function searchModpacks(options: SearchOptions, signal?: AbortSignal): Promise<SearchHit[]> {
  return hitsOf(await getJson(searchUrl(options), signal), options.limit ?? DEFAULT_SEARCH_LIMIT);
}

export async function fetchProject(idOrSlug: string, signal?: AbortSignal): Promise<ProjectDetails> {
  return toProjectDetails(await getJson(projectUrl(idOrSlug), signal));
}

export async function fetchProjectVersions(idOrSlug: string, signal?: AbortSignal): Promise<VersionList> {
  return versionsOf(await getJson(projectVersionsUrl(idOrSlug), signal));
}

