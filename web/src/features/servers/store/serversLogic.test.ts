import { describe, expect, test } from 'vitest';
import type { ServerSummary } from '../../session/api/panelClient';
import { incidentLabel, incidentSuggestion, ramText, visibleServers } from './serversLogic';

const server = (id: string, over: Partial<ServerSummary>): ServerSummary => ({
  id, name: id, game: 'Minecraft: Java', version: '1.21.1', software: 'Fabric', region: 'Helsinki, Finland',
  status: 'online', playersOnline: 0, playersMax: 10, ramGb: 8, ip: `${id}.play.example`, ...over,
});
const servers = [
  server('alpha', { software: 'Forge', status: 'online' }),
  server('beta', { status: 'offline', region: 'Falkenstein, Germany' }),
  server('gamma', { status: 'provisioning', version: '1.20.1', ip: '10.20.30.40:25565' }),
];
const ids = (list: ServerSummary[]) => list.map((s) => s.id);

describe('server filter', () => {
  test.each<[string, Parameters<typeof visibleServers>[1], string, string[]]>([
    ['all, no search', 'all', '', ['alpha', 'beta', 'gamma']],
    ['status filter', 'offline', '', ['beta']],
    ['search is trimmed and case-blind', 'all', '  FORGE ', ['alpha']],
    ['search covers the address', 'all', '10.20.30', ['gamma']],
    ['search covers region and version', 'all', 'germany', ['beta']],
    ['fields join with blanks', 'all', 'java 1.20', []],
    ['filter and search together', 'online', 'helsinki', ['alpha']],
    ['nothing under the filter', 'provisioning', 'forge', []],
  ])('%s', (_what, filter, query, expected) => {
    expect(ids(visibleServers(servers, filter, query))).toEqual(expected);
  });
});

test.each([
  [8, '8 GB RAM'], [1.5, '1.5 GB RAM'], [1, '1 GB RAM'], [12.25, '12.3 GB RAM'],
  [0.75, '768 MB RAM'], [0.5, '512 MB RAM'], [0.0004883, '1 MB RAM'],
])('%d GB is shown as %s', (gb, text) => {
  expect(ramText(gb)).toBe(text);
});

describe('incident suggestion and label', () => {
  test.each<[string, unknown, string | null]>([
    ['the auto-fix suggestion wins', { autoFix: { suggestion: 'raise Xmx' }, suggestion: 'restart' }, 'raise Xmx'],
    ['the detail\'s own when the auto-fix has none', { autoFix: { applied: true }, suggestion: 'restart' }, 'restart'],
    ['an auto-fix suggestion that is no text falls through', { autoFix: { suggestion: 3 }, suggestion: 'restart' }, 'restart'],
    ['an auto-fix that is no object', { autoFix: 'x', suggestion: 'restart' }, 'restart'],
    ['nothing', { note: 'n' }, null],
    ['a suggestion that is no text', { suggestion: ['a'] }, null],
    ['no detail object', null, null],
  ])('%s', (_what, detail, expected) => {
    expect(incidentSuggestion(detail)).toBe(expected);
  });

  test('known types are labelled, others show their own text, inherited names are not labels', () => {
    expect(incidentLabel('oom_cycle')).toBe('Out of memory');
    expect(incidentLabel('disk_full')).toBe('disk_full');
    expect(incidentLabel('toString')).toBe('toString');
  });
});
