import type { FixtureClient } from './fixtureServer';

// Panel answers and bridge replies shared by the Profile, Settings, Servers and fix-agent page
// tests.

export const SESSION_KEY = 'modpack.launcher.session';
export const PREFS_KEY = 'modpack.launcher.prefs';

export interface ServerRecord {
  id: string;
  name: string;
  game: string;
  version: string;
  software: string;
  region: string;
  status: string;
  playersOnline: number;
  playersMax: number;
  ramGb: number;
  ip: string;
}

export const server = (id: string, over: Partial<ServerRecord> = {}): ServerRecord => ({
  id, name: id, game: 'Minecraft: Java', version: '1.21.1', software: 'Fabric', region: 'Helsinki, Finland',
  status: 'online', playersOnline: 1, playersMax: 10, ramGb: 8, ip: `${id}.play.example`, ...over,
});

export function overview(token: string, servers: ServerRecord[], subscription: Record<string, unknown> | null = {
  status: 'active', monthlyPriceEur: 12, renewsAt: '2026-06-12', source: 'Stripe',
}) {
  return {
    session: { token, email: 'al@example.org', username: 'Al_Player' },
    servers,
    ...(subscription ? { subscription } : {}),
  };
}

/** Local storage that restores a panel session from the fixture, opened on the given tab. */
export function apiStorage(token: string, tab: string): Record<string, string> {
  return {
    [SESSION_KEY]: JSON.stringify({ source: 'api', session: { token, email: 'al@example.org', username: 'Al_Player' } }),
    [PREFS_KEY]: JSON.stringify({ lastTab: tab }),
  };
}

/** Local storage of a preview session opened on the given tab, with extra preferences. */
export function previewStorage(tab: string, prefs: Record<string, unknown> = {}): Record<string, string> {
  return {
    [SESSION_KEY]: JSON.stringify({ source: 'preview', session: { token: 'sample-bearer', email: 'preview@example.org', username: 'preview-user' } }),
    [PREFS_KEY]: JSON.stringify({ lastTab: tab, ...prefs }),
  };
}

export async function routeOverview(panel: FixtureClient, body: unknown) {
  await panel.route({ method: 'GET', path: '/api/launcher/overview', body });
}

export const incident = (id: string, over: Record<string, unknown> = {}) => ({
  id, type: 'tick_lag', severity: 'warning', detectedAt: '2026-01-01T00:00:00Z', resolvedAt: null, autoFixApplied: null,
  detail: { ms: 120 }, ...over,
});

// The bridge's snake-case host replies, as the back end sends them.
export const systemInfoReply = { os: 'linux', arch: 'x86_64', hostname: 'forge-box', total_memory_mb: 15872, available_memory_mb: 6144 };
export const javaReply = (major: number | null, path = '/usr/lib/jvm/java-17/bin/java') => ({
  found: true, path, version_raw: `openjdk version "${major ?? 'x'}.0.9" 2023-10-17`, major_version: major, vendor: 'Debian', error: null,
});
export const javaMissing = { found: false, path: null, version_raw: null, major_version: null, vendor: null, error: 'Java not found on PATH or common locations' };
