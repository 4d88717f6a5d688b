import { describe, expect, test, vi } from 'vitest';
import { endpointDefaults, resolveEndpoints, validateBaseUrl, withRuntimeOverrides } from './endpoints';

describe('service base addresses', () => {
  test('defaults are the real services over https', () => {
    expect(resolveEndpoints({})).toStrictEqual(endpointDefaults);
    for (const v of Object.values(endpointDefaults)) expect(v.startsWith('https://')).toBe(true);
  });

  test.each([
    ['https://panel.example.com/', 'https://panel.example.com', 'trailing slash dropped'],
    ['https://api.modrinth.com/v2', 'https://api.modrinth.com/v2', 'a path is kept'],
    ['http://127.0.0.1:4567', 'http://127.0.0.1:4567', 'loopback http for test builds'],
    ['http://localhost:80/v2/', 'http://localhost/v2', 'loopback by name'],
  ])('%s is accepted as %s (%s)', (input, expected, _reason) => {
    expect(validateBaseUrl('TARNWICK_URL_PANEL', input)).toBe(expected);
  });

  test.each([
    ['http://panel.example.com', 'plain http to a remote host'],
    ['ftp://example.com', 'other scheme'],
    ['panel.example.com', 'not absolute'],
    ['https://user:pw@example.com', 'credentials'],
    ['https://example.com/?a=1', 'query'],
  ])('%s is refused (%s)', (input, _reason) => {
    expect(() => validateBaseUrl('TARNWICK_URL_PANEL', input)).toThrow(/TARNWICK_URL_PANEL/);
  });

  test('an override replaces only its own key', () => {
    expect(resolveEndpoints({ TARNWICK_URL_AVATAR: 'https://heads.example' }).AVATAR).toBe('https://heads.example');
  });
});

describe('addresses handed to the page at run time', () => {
  const compiled = resolveEndpoints({});

  test.each([
    ['nothing handed', undefined, {}],
    ['not an object', 'http://127.0.0.1:1', {}],
    ['a list', ['http://127.0.0.1:1'], {}],
    ['one key', { MODRINTH_API: 'http://127.0.0.1:4100/v2/' }, { MODRINTH_API: 'http://127.0.0.1:4100/v2' }],
    ['several keys', { PANEL: 'http://127.0.0.1:5', AVATAR: 'http://[::1]:6', MODRINTH_CDN: 'https://cdn.example' },
      { PANEL: 'http://127.0.0.1:5', AVATAR: 'http://[::1]:6', MODRINTH_CDN: 'https://cdn.example' }],
    ['unknown keys and non-text values are skipped', { VERSION_MANIFEST: 'http://127.0.0.1:7', PANEL: 7 }, {}],
    ['an address the build would refuse is ignored', { MODRINTH_SITE: 'http://evil.example', PANEL: 'javascript:alert(1)' }, {}],
  ])('%s', (_name, handed, changed) => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    expect(withRuntimeOverrides(compiled, handed)).toStrictEqual({ ...compiled, ...changed });
    expect(warn.mock.calls.length > 0).toBe(_name.startsWith('an address'));
  });
});
