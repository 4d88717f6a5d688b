import { describe, expect, test, vi } from 'vitest';

vi.mock('../../../config', () => ({ AVATAR_BASE_URL: 'https://heads.test' }));

import {
  activeServerOf, avatarNameFor, avatarUrl, badgeText, buildLaunchOptions, computeBadges, downloadsInProgress,
  initialTab, installStatusFor, userChip,
} from './shellLogic';
import type { Overview, ServerSummary } from '../../session/api/panelClient';

const srv = (id: string, status: string) => ({ id, status, name: id }) as ServerSummary;
const ov = (p: { username?: string; email?: string; sub?: string }): Overview => ({
  session: { token: 't', email: p.email ?? '', username: p.username ?? '' },
  servers: [],
  subscription: { status: p.sub ?? 'inactive', monthlyPriceEur: 0, renewsAt: null, source: 'x' },
});

describe('first tab', () => {
  test.each([
    [{ lastTab: 'downloads', defaultTab: 'servers' }, 'downloads', 'last tab wins'],
    [{ lastTab: null, defaultTab: 'servers' }, 'servers', 'default tab otherwise'],
  ] as const)('%j -> %s (%s)', (prefs, tab, _why) => {
    expect(initialTab(prefs)).toBe(tab);
  });
});

describe('badges', () => {
  test.each([
    [0, 99, null], [-1, 99, null], [1, 99, '1'], [99, 99, '99'], [100, 99, '99+'],
    [9, 9, '9'], [10, 9, '9+'],
  ])('%i with cap %i shows %j', (n, cap, text) => {
    expect(badgeText(n, cap)).toBe(text);
  });

  test('what each tab counts', () => {
    const jobs = [
      { id: 'a', packId: 'a', slug: 'a', state: 'queued', progress: 0 },
      { id: 'b', packId: 'b', slug: 'b', state: 'downloading', progress: 0.5 },
      { id: 'c', packId: 'c', slug: 'c', state: 'done', progress: 1 },
      { id: 'd', packId: 'd', slug: 'd', state: 'error', progress: 0 },
    ];
    expect(computeBadges({ servers: 2, installed: 3, downloadsInProgress: downloadsInProgress(jobs), favourites: 1 })).toStrictEqual(
      { servers: 2, modpacks: 3, installed: 3, downloads: 2, browse: 1 });
  });
});

describe('install status', () => {
  const jobs = [
    { id: 'j1', packId: 'p1', slug: 's1', state: 'queued', progress: 0 },
    { id: 'j2', packId: 'p2', slug: 's2', state: 'downloading', progress: 0.4 },
    { id: 'j3', packId: 'p3', slug: 's3', state: 'error', progress: 0 },
  ];
  const installed = [{ id: 'p3', slug: 's3' }, { id: 'p4', slug: 's4' }];
  test.each([
    [{ id: 'p1' }, { kind: 'queued' }, 'queued job by id'],
    [{ slug: 's2' }, { kind: 'downloading', progress: 0.4 }, 'downloading job by slug'],
    [{ id: 'p3' }, { kind: 'installed' }, 'a failed job does not hide the installed pack'],
    [{ slug: 's4' }, { kind: 'installed' }, 'installed by slug'],
    [{ id: 'p9' }, { kind: 'idle' }, 'unknown pack'],
    [null, { kind: 'idle' }, 'no drawer open'],
  ])('%j -> %j (%s)', (key, status, _why) => {
    expect(installStatusFor(key, jobs, installed)).toStrictEqual(status);
  });
});

describe('user chip', () => {
  test.each([
    [{ mcProfile: { name: 'Notch' }, overview: ov({ username: 'al', sub: 'active' }), source: 'api' }, { name: 'Notch', tier: 'Linked', avatarName: 'Notch', remoteAvatar: true }, 'linked profile wins'],
    [{ mcProfile: null, overview: ov({ username: 'al', sub: 'active' }), source: 'api' }, { name: 'al', tier: 'Premium', avatarName: 'al', remoteAvatar: true }, 'active subscription'],
    [{ mcProfile: null, overview: ov({ email: 'bob@x.org', sub: 'trialing' }), source: 'api' }, { name: 'bob', tier: 'Trial', avatarName: null, remoteAvatar: true }, 'e-mail local part'],
    [{ mcProfile: null, overview: ov({ sub: 'past_due' }), source: 'api' }, { name: 'Guest', tier: 'Free', avatarName: null, remoteAvatar: true }, 'nothing known'],
    [{ mcProfile: null, overview: ov({ username: 'preview-user', sub: 'active' }), source: 'preview' }, { name: 'preview-user', tier: 'Preview', avatarName: 'preview-user', remoteAvatar: false }, 'preview session: no head request'],
    [{ mcProfile: { name: 'Notch' }, overview: ov({ username: 'preview-user' }), source: 'preview' }, { name: 'Notch', tier: 'Linked', avatarName: 'Notch', remoteAvatar: true }, 'preview with a linked player'],
    [{ mcProfile: null, overview: ov({ username: 'al' }), source: 'api', panelUnreachable: true }, { name: 'al', tier: 'Not loaded', avatarName: 'al', remoteAvatar: true, accountUnknown: true }, 'panel away: no tier is claimed'],
    [{ mcProfile: { name: 'Notch' }, overview: ov({ username: 'al' }), source: 'api', panelUnreachable: true }, { name: 'Notch', tier: 'Linked', avatarName: 'Notch', remoteAvatar: true, accountUnknown: true }, 'panel away, game account linked'],
    [{ mcProfile: null, overview: ov({ username: 'al', sub: 'active' }), source: 'api', asOf: '10:42' }, { name: 'al', tier: 'As of 10:42', avatarName: 'al', remoteAvatar: true, asOf: '10:42' }, 'refresh failed: the plan is dated, not claimed'],
    [{ mcProfile: { name: 'Notch' }, overview: ov({ username: 'al', sub: 'active' }), source: 'api', asOf: '10:42' }, { name: 'Notch', tier: 'Linked', avatarName: 'Notch', remoteAvatar: true, asOf: '10:42' }, 'refresh failed, game account linked'],
    [{ mcProfile: null, overview: ov({ username: 'al' }), source: 'api', panelUnreachable: true, asOf: '10:42' }, { name: 'al', tier: 'Not loaded', avatarName: 'al', remoteAvatar: true, accountUnknown: true }, 'never loaded wins over a date'],
  ] as const)('%#: %s', (input, chip, _why) => {
    expect(userChip(input as Parameters<typeof userChip>[0])).toStrictEqual(chip);
  });
});

describe('avatar name', () => {
  test.each([
    ['Notch', 'Notch'],
    ['  Dinnerbone ', 'Dinnerbone'],
    ['A!', 'MHF_Steve'],
    ['x', 'MHF_Steve'],
    ['', 'MHF_Steve'],
    [null, 'MHF_Steve'],
    ['ab/../c?d', 'abcd'],
    ['näme_1', 'nme_1'],
  ])('%j -> %s', (name, expected) => {
    expect(avatarNameFor(name)).toBe(expected);
  });

  test('the image address', () => {
    expect(avatarUrl('Not ch')).toBe('https://heads.test/avatar/Notch/32');
  });
});

describe('active server', () => {
  test.each([
    [[srv('a', 'offline'), srv('b', 'online')], 'b', 'first online'],
    [[srv('a', 'provisioning'), srv('b', 'offline')], 'a', 'else the first'],
    [[], null, 'none'],
  ])('%#: %s', (servers, id, _why) => {
    expect(activeServerOf(servers)?.id ?? null).toBe(id);
  });
});

describe('launch options', () => {
  test.each([
    [{ ramMb: 4096, javaPath: '' }, null, { sessionId: 'p.1700', instancePath: '/i', ramMb: 4096 }, 'no java path, no profile'],
    [{ ramMb: 2048, javaPath: '/j/java' }, { name: 'Notch' }, { sessionId: 'p.1700', instancePath: '/i', ramMb: 2048, javaPath: '/j/java', username: 'Notch' }, 'all given'],
  ])('%#: %s', (prefs, mcProfile, expected, _why) => {
    expect(buildLaunchOptions({ pack: { id: 'p', instancePath: '/i' }, prefs, mcProfile, now: 1700 })).toStrictEqual(expected);
  });
});
