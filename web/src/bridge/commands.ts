import { invoke, isDesktopApp } from './runtime';
import type {
  AddModOptions, CreateVanillaOptions, CreateVanillaReport, DeviceCodeStart, InstallReport,
  InstanceDirInfo, InstanceManifest, JavaInfo, LaunchOptions, LaunchReport, McProfile,
  ModEditReport, PollOutcome, RemoveModOptions, SystemInfo,
} from './types';

// One function per back-end command. Probes resolve to null outside the app and on failure;
// actions reject with the back end's text (or a fixed text in the web preview).

type Raw = Record<string, unknown> | null | undefined;

function mapSystemInfo(raw: Raw): SystemInfo {
  const r = (raw ?? {}) as Record<string, unknown>;
  return {
    os: r.os as string,
    arch: r.arch as string,
    hostname: r.hostname as string,
    totalMemoryMb: r.total_memory_mb as number,
    availableMemoryMb: r.available_memory_mb as number,
  };
}

function mapJavaInfo(raw: Raw): JavaInfo {
  const r = (raw ?? {}) as Record<string, unknown>;
  return {
    found: r.found as boolean,
    path: r.path as string | null,
    versionRaw: r.version_raw as string | null,
    majorVersion: r.major_version as number | null,
    vendor: r.vendor as string | null,
    error: r.error as string | null,
  };
}

async function probe<T>(command: string, args: Record<string, unknown>, map: (raw: unknown) => T): Promise<T | null> {
  if (!isDesktopApp()) return null;
  try {
    return map(await invoke(command, args));
  } catch {
    return null;
  }
}

function desktopOnly(message: string): Promise<never> | null {
  return isDesktopApp() ? null : Promise.reject(new Error(message));
}

const EDITING_ONLY = 'Editing only works in the desktop app.';
const CREATING_ONLY = 'Creating instances only works in the desktop app.';
const LAUNCHING_ONLY = 'Launching only works in the desktop app.';

export function getSystemInfo(): Promise<SystemInfo | null> {
  return probe('system_info', {}, (r) => mapSystemInfo(r as Raw));
}

export function detectJava(customPath?: string | null): Promise<JavaInfo | null> {
  const trimmed = typeof customPath === 'string' ? customPath.trim() : '';
  return probe('detect_java', { customPath: trimmed === '' ? null : trimmed }, (r) => mapJavaInfo(r as Raw));
}

export function getInstanceDir(): Promise<InstanceDirInfo | null> {
  return probe('instance_dir', {}, (r) => r as InstanceDirInfo);
}

export function ensureInstanceDir(): Promise<InstanceDirInfo | null> {
  return probe('ensure_instance_dir', {}, (r) => r as InstanceDirInfo);
}

/** Called only in the desktop app by its one caller, so it has no check of its own. */
export function installModpack(slug: string, jobId: string): Promise<InstallReport> {
  return invoke<InstallReport>('install_modpack', { slug, jobId });
}

/**
 * Waits for a job this back end runs or ran lately, for a page that lost the install's own
 * reply to a reload: its report, its failure, or null when the back end does not know the job.
 */
export function awaitInstall(jobId: string): Promise<InstallReport | null> {
  return invoke<InstallReport | null>('await_install', { jobId });
}

export async function cancelInstall(jobId: string): Promise<null> {
  await invoke('cancel_install', { jobId });
  return null;
}

export function readInstanceManifest(instancePath: string): Promise<InstanceManifest | null> {
  return probe('read_instance_manifest', { instancePath }, (r) => r as InstanceManifest);
}

export function addModToInstance(opts: AddModOptions): Promise<ModEditReport> {
  return desktopOnly(EDITING_ONLY) ?? invoke<ModEditReport>('add_mod_to_instance', {
    options: {
      instancePath: opts.instancePath,
      projectId: opts.projectId,
      versionId: opts.versionId,
      loader: opts.loader,
      mcVersion: opts.mcVersion,
    },
  });
}

export function removeModFromInstance(opts: RemoveModOptions): Promise<ModEditReport> {
  return desktopOnly(EDITING_ONLY) ?? invoke<ModEditReport>('remove_mod_from_instance', {
    options: { instancePath: opts.instancePath, modPath: opts.modPath },
  });
}

export function createVanillaInstance(opts: CreateVanillaOptions): Promise<CreateVanillaReport> {
  return desktopOnly(CREATING_ONLY) ?? invoke<CreateVanillaReport>('create_vanilla_instance', {
    options: {
      name: opts.name,
      mcVersion: opts.mcVersion,
      loader: opts.loader ?? 'vanilla',
      loaderVersion: opts.loaderVersion,
    },
  });
}

export function mcAuthBegin(): Promise<DeviceCodeStart> {
  return desktopOnly('native') ?? invoke<DeviceCodeStart>('mc_auth_begin', {});
}

export function mcAuthPoll(deviceCode: string): Promise<PollOutcome> {
  return desktopOnly('native') ?? invoke<PollOutcome>('mc_auth_poll', { deviceCode });
}

export function mcAuthCached(): Promise<McProfile | null> {
  return probe('mc_auth_cached', {}, (r) => (r ?? null) as McProfile | null);
}

export function mcAuthRefresh(): Promise<PollOutcome> {
  return desktopOnly('native') ?? invoke<PollOutcome>('mc_auth_refresh', {});
}

export async function mcAuthClear(): Promise<void> {
  if (!isDesktopApp()) return;
  await invoke('mc_auth_clear', {});
}

export function launchInstance(options: LaunchOptions): Promise<LaunchReport> {
  return desktopOnly(LAUNCHING_ONLY) ?? invoke<LaunchReport>('launch_instance', { options: { ...options } });
}

export async function killInstance(sessionId: string): Promise<void> {
  if (!isDesktopApp()) return;
  await invoke('kill_instance', { sessionId });
}

/** One game the back end is running: its session id and process id. */
export interface RunningSession {
  sessionId: string;
  pid: number;
}

/** The games running now; none outside the desktop app or when the question fails. */
export async function runningSessions(): Promise<RunningSession[]> {
  if (!isDesktopApp()) return [];
  const reply = await invoke<unknown>('running_sessions', {});
  if (!Array.isArray(reply)) return [];
  return reply.flatMap((r) => {
    const v = r as Record<string, unknown> | null;
    return v && typeof v.sessionId === 'string' && typeof v.pid === 'number' ? [{ sessionId: v.sessionId, pid: v.pid }] : [];
  });
}
