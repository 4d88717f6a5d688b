import type { FixtureClient } from './fixtureServer';

// The mod platform as the pack editor sees it: projects that carry a licence (packs by slug,
// mods by project id) and a mod search.

/** Serves each project with the given licence id; null serves one without a licence. */
export async function serveLicences(modrinth: FixtureClient, licences: Record<string, string | null>) {
  for (const [idOrSlug, license] of Object.entries(licences)) {
    await modrinth.route({
      method: 'GET',
      path: `/v2/project/${idOrSlug}`,
      body: { id: idOrSlug, slug: idOrSlug, title: idOrSlug, license: license === null ? null : { id: license, url: null } },
    });
  }
}

export const modHit = (id: string, title: string, license?: string) => ({
  project_id: id, slug: id, title, author: 'Modder', description: `${title} does things.`,
  downloads: 1_234_567, follows: 890, icon_url: null, ...(license ? { license } : {}),
});

export async function serveModSearch(modrinth: FixtureClient, hits: unknown[]) {
  await modrinth.route({ method: 'GET', path: '/v2/search', body: { hits, offset: 0, limit: hits.length, total_hits: hits.length } });
}

/** The paths of the project lookups the page sent, in order. */
export async function projectLookups(modrinth: FixtureClient): Promise<string[]> {
  return (await modrinth.requests()).filter((r) => r.path.startsWith('/v2/project/')).map((r) => r.path.slice('/v2/project/'.length));
}

export const instanceMod = (path: string, sizeBytes: number, projectId: string | null) => ({
  path, fileName: path.split('/').pop(), sizeBytes,
  url: projectId ? `https://cdn.modrinth.com/data/${projectId}/versions/v1/${path.split('/').pop()}` : null,
  modrinthProjectId: projectId, modrinthVersionId: projectId ? 'v1' : null,
});

export const manifest = (instancePath: string, mods: unknown[]) => ({
  instancePath, packName: 'Pack', minecraft: '1.21.1', loader: 'fabric 0.16.0', mods, hasManifest: true,
});
