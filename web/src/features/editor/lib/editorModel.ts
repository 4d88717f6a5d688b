import { classifyLicense, type LicenseInfo } from '../../catalogue/licences/classify';
import type { CreateVanillaReport, InstanceManifest } from '../../../bridge';
import { isActive, type DownloadJob, type InstalledPack } from '../../library/store/types';

/** One mod of an instance as the editor reads it from the back end's manifest. */
export interface EditorMod {
  path: string;
  fileName: string;
  sizeBytes: number;
  modrinthProjectId: string | null;
}

export const vanillaVersionChoices = ['1.21.4', '1.21.1', '1.20.6', '1.20.1', '1.19.4', '1.19.2', '1.18.2', '1.16.5'] as const;

export type NewInstanceLoader = 'vanilla' | 'fabric' | 'quilt';

/** "—" for nothing; MB with one decimal, whole KB, else bytes. Coarser than formatBytes on purpose. */
export function formatModSize(n: number): string {
  if (n === 0) return '—';
  if (n >= 1048576) return `${(n / 1048576).toFixed(1)} MB`;
  if (n >= 1024) return `${Math.round(n / 1024)} KB`;
  return `${n} B`;
}

// The back end always sends these keys; a reply that lacks one must not break the list.
export function editorMods(manifest: Pick<InstanceManifest, 'mods'> | null): EditorMod[] {
  if (!manifest || !Array.isArray(manifest.mods)) return [];
  return manifest.mods.flatMap((m) => {
    if (m === null || typeof m !== 'object' || typeof m.path !== 'string') return [];
    const fileName = typeof m.fileName === 'string' ? m.fileName : m.path.split('/').pop() ?? m.path;
    const sizeBytes = typeof m.sizeBytes === 'number' && Number.isFinite(m.sizeBytes) ? m.sizeBytes : 0;
    const id = typeof m.modrinthProjectId === 'string' && m.modrinthProjectId !== '' ? m.modrinthProjectId : null;
    return [{ path: m.path, fileName, sizeBytes, modrinthProjectId: id }];
  });
}

/**
 * Whether this page runs an install or update of the pack. The back end refuses mod edits on a
 * folder that such a job holds; knowing it here lets the editor say so before the user tries.
 */
export function installRunning(pack: Pick<InstalledPack, 'id'>, downloads: readonly Pick<DownloadJob, 'packId' | 'state'>[]): boolean {
  return downloads.some((job) => job.packId === pack.id && isActive(job));
}

/** What the editor says while an install or update holds the pack's folder. */
export function installRunningText(name: string): string {
  return `"${name}" is being installed or updated — add or remove mods once that has finished.`;
}

/** The mods' licences that count for the capabilities: looked-up ones, in mod order. */
export function modLicenses(mods: readonly EditorMod[], licences: ReadonlyMap<string, LicenseInfo>): LicenseInfo[] {
  return mods.flatMap((m) => {
    const info = m.modrinthProjectId ? licences.get(m.modrinthProjectId) : undefined;
    return info ? [info] : [];
  });
}

/** The pack's licence, "unknown" until a lookup classified it. */
export function packLicense(classified: LicenseInfo | null | undefined): LicenseInfo {
  return classified ?? classifyLicense(null);
}

const AUTHORS: Record<string, string> = { vanilla: 'Mojang', fabric: 'FabricMC', quilt: 'QuiltMC' };
const DESCRIPTIONS: Record<string, (v: string) => string> = {
  vanilla: (v) => `Vanilla Minecraft ${v}`,
  fabric: (v) => `Fabric ${v}`,
  quilt: (v) => `Quilt ${v}`,
};

/** The library entry of an instance the editor created. */
export function createdInstanceEntry(
  input: { mcVersion: string; loader: string },
  report: CreateVanillaReport,
  now: number,
): InstalledPack {
  const { mcVersion, loader } = input;
  return {
    id: `${loader}-${mcVersion}-${now}`,
    slug: `${loader}-${mcVersion}`,
    name: report.packName,
    author: AUTHORS[loader] ?? AUTHORS.vanilla,
    description: (DESCRIPTIONS[loader] ?? DESCRIPTIONS.vanilla)(mcVersion),
    version: mcVersion,
    iconUrl: null,
    installedAt: new Date(now).toISOString(),
    lastPlayedAt: null,
    sizeBytes: null,
    instancePath: report.instancePath,
    loader: report.loader ?? 'vanilla',
    minecraftVersion: mcVersion,
  };
}
