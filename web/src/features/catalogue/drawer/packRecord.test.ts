import { describe, expect, test } from 'vitest';
import { toProjectDetails, toProjectVersion } from '../api/modrinthClient';
import { categoryLabel, drawerPackRecord, versionFile } from './packRecord';

const project = (gameVersions: string[]) => toProjectDetails({
  id: 'P1', slug: 'cool-pack', title: 'Cool Pack', description: 'Short', icon_url: 'https://cdn.example/i.png', game_versions: gameVersions,
});
const version = (n: string, files: unknown[] = []) => toProjectVersion({ version_number: n, files });

describe('drawer install record', () => {
  test.each([
    ['the first version in reply order', ['1.18.2', '1.20.1'], [version('2.0.0'), version('1.0.0')], '2.0.0'],
    ['no versions: the last game version as sent (not sorted)', ['1.20.1', '1.9'], [], '1.9'],
    ['neither', [], [], ''],
  ])('%s', (_name, gameVersions, versions, expected) => {
    expect(drawerPackRecord(project(gameVersions), versions, 'Alice')).toStrictEqual({
      id: 'P1', slug: 'cool-pack', name: 'Cool Pack', author: 'Alice', description: 'Short', version: expected, iconUrl: 'https://cdn.example/i.png',
    });
  });

  test('an empty author hint stays empty', () => {
    expect(drawerPackRecord(project([]), [], '').author).toBe('');
  });
});

describe('version rows and categories', () => {
  test.each([
    ['primary wins', [{ url: 'a', size: 1, primary: false }, { url: 'b', size: 2, primary: true }], 'b'],
    ['else the first', [{ url: 'a', size: 1 }, { url: 'b', size: 2 }], 'a'],
    ['none', [], null],
  ])('file: %s', (_name, files, url) => expect(versionFile(version('1', files))?.url ?? null).toBe(url));

  test.each([['game-mechanics', 'Game Mechanics'], ['adventure', 'Adventure'], ['kitchen-sink', 'Kitchen Sink']])('%s', (c, label) =>
    expect(categoryLabel(c)).toBe(label));
});
