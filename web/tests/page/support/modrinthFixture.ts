import type { FixtureClient } from './fixtureServer';

// The mod platform as the catalogue page tests see it: a handful of packs, their projects and
// versions, served by the "modrinth" fixture under /v2. Icons come from the avatar fixture,
// which answers any /avatar/ path with a picture.

export interface FixturePack {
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

export function fixturePacks(avatarUrl: string): FixturePack[] {
  const day = 86_400_000;
  const iso = (daysAgo: number) => new Date(Date.now() - daysAgo * day).toISOString();
  return [
    { project_id: 'p-create', slug: 'create-above', title: 'Create Above', author: 'Gearsmith', description: 'Machines and trains.', downloads: 2_500_000, follows: 15_000, icon_url: `${avatarUrl}/avatar/icon-create/64`, latest_version: '6.1.0', license: 'MIT', date_modified: iso(2) },
    { project_id: 'p-atm', slug: 'all-the-mods-9', title: 'All the Mods 9', author: 'ATMTeam', description: 'Everything at once.', downloads: 999_950, follows: 1_000, icon_url: null, game_versions: ['1.9', '1.20.1'], license: 'ARR', date_created: iso(40) },
    { project_id: 'p-better', slug: 'better-mc', title: 'Better MC [FORGE]', author: 'SharkieFish', description: 'Vanilla, but better.', downloads: 1_500, follows: 12, icon_url: null, latest_version: 'v26', date_modified: iso(400) },
    { project_id: 'p-broken', slug: 'broken-icon', title: 'Broken Icon', author: 'Nobody', description: 'Its icon never loads.', downloads: 999, follows: 0, icon_url: `${avatarUrl}/missing/icon.png`, license: 'CC-BY-NC-SA-4.0' },
    { project_id: 'p-fabric', slug: 'fabulous', title: 'Fabulous', author: 'Opti', description: 'Fast and pretty.', downloads: 12_000_000, follows: 30_000, icon_url: null, latest_version: '5.0', license: 'GPL-3.0-only' },
  ];
}

export const projectFixture = (avatarUrl: string, overrides: Record<string, unknown> = {}) => ({
  id: 'p-create',
  slug: 'create-above',
  title: 'Create Above',
  description: 'Machines and trains.',
  body: '## Features\n![shot](https://img.example/a.png)\n[wiki](https://wiki.example)\n\nGears   turn <b>slowly</b>.',
  icon_url: `${avatarUrl}/avatar/icon-create/64`,
  downloads: 2_500_000,
  followers: 15_000,
  updated: new Date(Date.now() - 3 * 86_400_000).toISOString(),
  loaders: ['forge', 'neoforge'],
  categories: ['game-mechanics', 'technology'],
  gallery: Array.from({ length: 12 }, (_, i) => ({ url: `${avatarUrl}/avatar/shot-${i}/64`, title: `Shot ${i}` })),
  game_versions: ['1.19.2', '1.20.1'],
  license: { id: 'MIT', url: 'https://license.example/mit' },
  source_url: 'javascript:alert(document.domain)',
  wiki_url: 'https://wiki.example/create',
  discord_url: null,
  issues_url: 'https://issues.example/create',
  ...overrides,
});

export const versionsFixture = (count: number) => Array.from({ length: count }, (_, i) => ({
  id: `v${i}`,
  version_number: `6.${count - i}.0`,
  version_type: ['release', 'beta', 'alpha', 'snapshot'][i % 4],
  loaders: i === 1 ? [] : ['forge'],
  game_versions: ['1.18.2', '1.19.2', '1.20.1'],
  date_published: new Date(Date.now() - (i + 1) * 86_400_000).toISOString(),
  files: i === 2 ? [] : [{ url: `https://cdn.example/files/v${i}.mrpack`, size: 1_536 * (i + 1), primary: true }],
}));

/** Serves every search with these hits, and every project (with versions) under /v2/project/. */
export async function serveCatalogue(modrinth: FixtureClient, hits: FixturePack[], project?: Record<string, unknown>, versions: unknown[] = []) {
  await modrinth.route({ method: 'GET', path: '/v2/search', body: { hits, offset: 0, limit: hits.length, total_hits: hits.length } });
  if (project) {
    await modrinth.route({ method: 'GET', path: '/v2/project/*', body: project });
    await modrinth.route({ method: 'GET', path: `/v2/project/${String(project.slug)}/version`, body: versions });
  }
}

/** The parameters of each logged search, in the order they were sent. */
export async function searchParams(modrinth: FixtureClient): Promise<[string, string][][]> {
  return (await modrinth.requests())
    .filter((r) => r.path.startsWith('/v2/search'))
    .map((r) => [...new URL(r.path, 'http://x').searchParams.entries()]);
}
