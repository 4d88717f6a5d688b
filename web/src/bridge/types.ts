// The page-side shape of the shell's bridge object and the records the bindings carry.

export interface TarnwickEventMessage<T = unknown> {
  event: string;
  id: number;
  payload: T;
}

export type Unsubscribe = () => Promise<void> | void;

export interface TarnwickBridge {
  invoke(command: string, args?: Record<string, unknown>): Promise<unknown>;
  listen<T = unknown>(event: string, handler: (message: TarnwickEventMessage<T>) => void): Promise<Unsubscribe>;
  currentWindow: { label: string };
}

declare global {
  interface Window {
    __TARNWICK__?: TarnwickBridge;
  }
}

export interface SystemInfo {
  os: string;
  arch: string;
  hostname: string;
  totalMemoryMb: number;
  availableMemoryMb: number;
}

export interface JavaInfo {
  found: boolean;
  path: string | null;
  versionRaw: string | null;
  majorVersion: number | null;
  vendor: string | null;
  error: string | null;
}

export interface InstanceDirInfo {
  path: string;
  exists: boolean;
}

export interface InstallReport {
  jobId: string;
  instancePath: string;
  packName: string;
  modsInstalled: number;
  overridesExtracted: number;
  loader: string | null;
  minecraftVersion: string | null;
  /** The bytes the install wrote into the instance; absent from back ends that do not count them. */
  sizeBytes?: number;
  /** How many of the user's own files were moved aside before the pack replaced them. */
  keptAside?: number;
  /** The absolute folder they were moved to, or null when none was. */
  backupPath?: string | null;
}

export interface InstanceMod {
  [key: string]: unknown;
}

export interface InstanceManifest {
  instancePath: string;
  packName: string | null;
  minecraft: string | null;
  loader: string | null;
  mods: InstanceMod[];
  hasManifest: boolean;
}

export interface ModEditReport {
  instancePath: string;
  action: 'added' | 'removed';
  modPath: string;
  fileName: string;
  sizeBytes: number;
}

export interface AddModOptions {
  instancePath: string;
  projectId: string;
  versionId?: string | null;
  loader?: string | null;
  mcVersion?: string | null;
}

export interface RemoveModOptions {
  instancePath: string;
  modPath: string;
}

export interface CreateVanillaOptions {
  name: string;
  mcVersion: string;
  loader?: string | null;
  loaderVersion?: string | null;
}

export interface CreateVanillaReport {
  instancePath: string;
  packName: string;
  minecraftVersion: string;
  loader: string | null;
}

export interface DeviceCodeStart {
  deviceCode: string;
  userCode: string;
  verificationUri: string;
  expiresIn: number;
  interval: number;
  message: string;
}

export interface McProfile {
  id: string;
  name: string;
  linkedAt: number;
  [key: string]: unknown;
}

export type PollOutcome =
  | { status: 'pending' }
  | { status: 'slow' }
  | { status: 'expired'; error: string }
  | { status: 'denied'; error: string }
  | { status: 'ok'; profile: McProfile }
  | { status: 'error'; error: string };

export interface LaunchOptions {
  sessionId: string;
  instancePath: string;
  ramMb: number;
  javaPath?: string;
  username?: string;
  uuid?: string;
  accessToken?: string;
}

export interface LaunchReport {
  sessionId: string;
  instancePath: string;
  pid: number;
  command: string;
}

export type ProgressEvent =
  | { jobId: string; phase: 'resolving' }
  | { jobId: string; phase: 'downloadingMrpack'; progress: number }
  | { jobId: string; phase: 'downloadingFiles'; current: number; total: number; file_name: string; progress: number }
  | { jobId: string; phase: 'extractingOverrides'; current: number; total: number }
  | { jobId: string; phase: 'done' }
  | { jobId: string; phase: 'cancelled' };

export interface McInstallProgress {
  sessionId: string;
  phase: string;
  current: number;
  total: number;
  detail: string;
}

export interface LogLine {
  sessionId: string;
  kind: 'stdout' | 'stderr' | 'system';
  line: string;
}

export type LifecycleMessage =
  | { sessionId: string; status: 'started'; pid: number }
  | { sessionId: string; status: 'exited'; code: number | null }
  | { sessionId: string; status: 'error'; message: string }
  | { sessionId: string; status: 'killed' };
