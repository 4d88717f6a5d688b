import { describe, expect, test } from 'vitest';
import { projectUrl, projectVersionsUrl, searchUrl, toProjectDetails, toSearchHit } from './modrinthClient';

const BASE = 'https://api.example/v2';
const params = (url: string) => [...new URL(url).searchParams.entries()];

describe('search address', () => {
  test.each([
    ['defaults', {}, [['limit', '20'], ['index', 'downloads'], ['facets', '[["project_type:modpack"]]']]],
    ['a blank query sends none', { query: '   ' }, [['limit', '20'], ['index', 'downloads'], ['facets', '[["project_type:modpack"]]']]],
    ['query last, trimmed', { query: '  create  ', limit: 4, index: 'follows' as const },
      [['limit', '4'], ['index', 'follows'], ['facets', '[["project_type:modpack"]]'], ['query', 'create']]],
    ['two loaders are alternatives in one list', { loaders: ['fabric', 'quilt'] },
      [['limit', '20'], ['index', 'downloads'], ['facets', '[["project_type:modpack"],["categories:fabric","categories:quilt"]]']]],
    ['loaders then versions', { loaders: ['fabric', 'quilt'], gameVersions: ['1.20.1'], index: 'updated' as const },
      [['limit', '20'], ['index', 'updated'], ['facets', '[["project_type:modpack"],["categories:fabric","categories:quilt"],["versions:1.20.1"]]']]],
    ['empty lists count as absent', { loaders: [], gameVersions: [] },
      [['limit', '20'], ['index', 'downloads'], ['facets', '[["project_type:modpack"]]']]],
  ])('%s', (_name, options, expected) => {
    const url = searchUrl(options, BASE);
    expect(url.startsWith(`${BASE}/search?`)).toBe(true);
    expect(params(url)).toStrictEqual(expected);
    expect(url).not.toContain('offset');
  });

  test('a query cannot add parameters of its own', () => {
    expect(params(searchUrl({ query: 'a&index=newest#x' }, BASE)).at(-1)).toStrictEqual(['query', 'a&index=newest#x']);
  });
});

describe('project addresses', () => {
  test.each([
    ['fabulously-optimized', `${BASE}/project/fabulously-optimized`],
    ['AANobbMI', `${BASE}/project/AANobbMI`],
    ['../../search?x', `${BASE}/project/..%2F..%2Fsearch%3Fx`],
  ])('%s', (slug, url) => {
    expect(projectUrl(slug, BASE)).toBe(url);
    expect(projectVersionsUrl(slug, BASE)).toBe(`${url}/version`);
  });
});

describe('reply records', () => {
  test('a hit keeps what the platform sends and fills what it lacks', () => {
    expect(toSearchHit({ project_id: 'p1', slug: 's', title: 'T', downloads: 5, follows: 2, icon_url: null, license: 'MIT', extra: 1 }))
      .toStrictEqual({ project_id: 'p1', slug: 's', title: 'T', author: '', description: '', downloads: 5, follows: 2, icon_url: null, license: 'MIT' });
    expect(toSearchHit(null).title).toBe('');
    expect(toSearchHit({ downloads: '9', game_versions: ['1.20.1', 3] })).toMatchObject({ downloads: 0, game_versions: ['1.20.1'] });
  });

  test('a project without licence, gallery or links', () => {
    const p = toProjectDetails({ id: 'x', slug: 'y', gallery: [{ url: 'https://i/1.png' }, { title: 'no url' }], license: null });
    expect(p.license).toBeUndefined();
    expect(p.gallery).toStrictEqual([{ url: 'https://i/1.png', title: null }]);
    expect(p.source_url).toBeNull();
  });
});
