import { AVATAR_BASE_URL } from '../../../config';
import type { LaunchOptions, McProfile } from '../../../bridge';
import type { Preferences, TabId } from '../../preferences/store/preferences';
import type { SessionSource } from '../../preferences/store/storedSession';
import type { Overview, ServerSummary } from '../../session/api/panelClient';

// The shell's derived values, as pure functions of its stores.

/** The tab shown first: the last one open, else the default tab. */
export function initialTab(prefs: Pick<Preferences, 'lastTab' | 'defaultTab'>): TabId {
  return prefs.lastTab ?? prefs.defaultTab;
}

/** A badge's text: nothing at 0 or below, the cap with a plus above it. */
export function badgeText(count: number | undefined, cap: number): string | null {
  if (!count || count <= 0) return null;
  return count > cap ? `${cap}+` : String(count);
}

export interface DownloadJobLike {
  id: string;
  packId: string;
  slug: string;
  state: 'queued' | 'downloading' | 'done' | 'error' | string;
  progress: number;
}

export interface InstalledPackLike {
  id: string;
  slug: string;
  instancePath?: string | null;
}

export function downloadsInProgress(jobs: readonly DownloadJobLike[]): number {
  return jobs.filter((j) => j.state === 'queued' || j.state === 'downloading').length;
}

export function computeBadges(input: {
  servers: number;
  installed: number;
  downloadsInProgress: number;
  favourites: number;
}): Partial<Record<TabId, number>> {
  return {
    servers: input.servers,
    modpacks: input.installed,
    installed: input.installed,
    downloads: input.downloadsInProgress,
    browse: input.favourites,
  };
}

export type InstallStatus =
  | { kind: 'idle' }
  | { kind: 'queued' }
  | { kind: 'downloading'; progress: number }
  | { kind: 'installed' };

/** A pack's install state, looked up by project id or by slug. */
export function installStatusFor(
  key: { id: string } | { slug: string } | null,
  jobs: readonly DownloadJobLike[],
  installed: readonly InstalledPackLike[],
): InstallStatus {
  if (!key) return { kind: 'idle' };
  const jobMatches = (j: DownloadJobLike) => ('id' in key ? j.packId === key.id : j.slug === key.slug);
  const job = jobs.find((j) => jobMatches(j) && (j.state === 'queued' || j.state === 'downloading'));
  if (job) return job.state === 'queued' ? { kind: 'queued' } : { kind: 'downloading', progress: job.progress };
  const packMatches = (p: InstalledPackLike) => ('id' in key ? p.id === key.id : p.slug === key.slug);
  return installed.some(packMatches) ? { kind: 'installed' } : { kind: 'idle' };
}

/** The first online server, else the first server, else none. */
export function activeServerOf(servers: readonly ServerSummary[]): ServerSummary | null {
  return servers.find((s) => s.status === 'online') ?? servers[0] ?? null;
}

export interface UserChip {
  name: string;
  tier: string;
  avatarName: string | null;
  /** False for the preview session's sample user: its head is never asked of the service. */
  remoteAvatar: boolean;
  /** Set while the panel could not be reached for the saved session: its plan is not known. */
  accountUnknown?: true;
  /** The time of the panel's last answer while the one shown is not current: the plan is dated. */
  asOf?: string;
}

const present = (s: string | null | undefined): s is string => typeof s === 'string' && s !== '';

export function userChip(input: {
  mcProfile: Pick<McProfile, 'name'> | null;
  overview: Overview | null;
  source: SessionSource | null;
  panelUnreachable?: boolean;
  /** The time of the last good overview while a later refresh failed, else none. */
  asOf?: string | null;
}): UserChip {
  const accountUnknown = input.source === 'api' && input.panelUnreachable === true;
  const session = input.overview?.session;
  const mcName = input.mcProfile?.name;
  const emailLocal = present(session?.email) ? session.email.split('@')[0] : '';
  const name = [mcName, session?.username, emailLocal].find(present) ?? 'Guest';
  let tier: string;
  if (input.mcProfile) tier = 'Linked';
  else if (input.source === 'preview') tier = 'Preview';
  else if (accountUnknown) tier = 'Not loaded';
  // A plan the panel did not confirm at the last refresh is not claimed as current.
  else if (present(input.asOf) && input.source === 'api') tier = `As of ${input.asOf}`;
  else {
    const status = input.overview?.subscription?.status;
    tier = status === 'active' ? 'Premium' : status === 'trialing' ? 'Trial' : 'Free';
  }
  const avatarName = [mcName, session?.username].find(present) ?? null;
  const chip: UserChip = { name, tier, avatarName, remoteAvatar: present(mcName) || input.source !== 'preview' };
  if (accountUnknown) chip.accountUnknown = true;
  else if (present(input.asOf) && input.source === 'api') chip.asOf = input.asOf;
  return chip;
}

/** A player name as the avatar service may see it. */
export function avatarNameFor(name: string | null | undefined): string {
  const cleaned = (name ?? '').trim().replace(/[^A-Za-z0-9_]/g, '');
  return cleaned.length < 3 ? 'MHF_Steve' : cleaned;
}

export function avatarUrl(name: string | null | undefined, size = 32): string {
  return `${AVATAR_BASE_URL}/avatar/${encodeURIComponent(avatarNameFor(name))}/${size}`;
}

/** The launch record for Play; uuid and access token are never sent. */
export function buildLaunchOptions(input: {
  pack: { id: string; instancePath: string };
  prefs: Pick<Preferences, 'ramMb' | 'javaPath'>;
  mcProfile: Pick<McProfile, 'name'> | null;
  now: number;
}): LaunchOptions {
  const options: LaunchOptions = {
    sessionId: `${input.pack.id}.${input.now}`,
    instancePath: input.pack.instancePath,
    ramMb: input.prefs.ramMb,
  };
  if (input.prefs.javaPath !== '') options.javaPath = input.prefs.javaPath;
  if (input.mcProfile) options.username = input.mcProfile.name;
  return options;
}
