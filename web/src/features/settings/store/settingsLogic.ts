import type { JavaInfo, SystemInfo } from '../../../bridge';
import { RAM_MAX_MB, RAM_MIN_MB } from '../../preferences/store/preferences';

// The texts and tones of the settings page, as pure functions of the probe and preferences.

export const RAM_STEP_MB = 256;
export const JAVA_SUITABLE_MAJOR = 17;
export const memoryPresetsMb = [2048, 4096, 6144, 8192, 12288, 16384] as const;
export const TEMURIN_DOWNLOAD_URL = 'https://adoptium.net/temurin/releases/';
/** The build setting that fixes the panel's address. */
export const PANEL_URL_VARIABLE = 'TARNWICK_URL_PANEL';
export const DESKTOP_SHELL_NAME = 'WebKitGTK';

export type StatusTone = 'neutral' | 'ok' | 'warn' | 'danger';

export interface JavaStatus {
  tone: StatusTone;
  text: string;
}

export const WEB_PREVIEW_JAVA = 'Web preview — Java probe only works in the desktop app';

/** What the last Java answer says, ignoring whether a round is running. */
function settledJavaStatus(java: JavaInfo | null): JavaStatus {
  if (java && java.found) {
    const major = java.majorVersion;
    const shown = major === null || major === undefined ? '?' : String(major);
    if (!major) return { tone: 'warn', text: `Java ${shown} — OK` };
    if (major >= JAVA_SUITABLE_MAJOR) return { tone: 'ok', text: `Java ${shown} — OK` };
    return { tone: 'warn', text: `Java ${shown} (recommend ${JAVA_SUITABLE_MAJOR}+) — OK` };
  }
  const error = java && typeof java.error === 'string' && java.error !== '' ? java.error : null;
  return { tone: 'danger', text: error ?? 'Java not detected' };
}

export function javaStatus(input: { isNative: boolean; loading: boolean; java: JavaInfo | null }): JavaStatus {
  if (!input.isNative) return { tone: 'neutral', text: WEB_PREVIEW_JAVA };
  const settled = settledJavaStatus(input.java);
  return input.loading ? { tone: settled.tone, text: 'Probing…' } : settled;
}

/** "4 GB" for whole gigabytes, else one decimal ("4.3 GB"). */
export function gigabytesLabel(mb: number): string {
  const gb = mb / 1024;
  return `${mb % 1024 === 0 ? String(gb) : gb.toFixed(1)} GB`;
}

/** Half of the machine's memory, rounded down to 256 MB and kept within the memory range. */
export function recommendedMaxMb(totalMb: number): number {
  return Math.max(RAM_MIN_MB, Math.min(RAM_MAX_MB, Math.floor(totalMb / 2 / 256) * 256));
}

/** The memory card's right-hand note: two lines, or one when the total is unknown. */
export function systemMemoryNote(system: SystemInfo | null): string[] {
  const total = system?.totalMemoryMb;
  if (typeof total !== 'number' || total === 0 || !Number.isFinite(total)) return ['System memory: ?'];
  return [
    `System: ${(total / 1024).toFixed(1)} GB total`,
    `Recommended max: ${String(recommendedMaxMb(total) / 1024)} GB`,
  ];
}

export interface DiagnosticsField {
  label: string;
  value: string;
  mono?: boolean;
}

export function diagnostics(input: { isNative: boolean; system: SystemInfo | null; java: JavaInfo | null }): DiagnosticsField[] {
  const { isNative, system, java } = input;
  const os = system ? `${system.os} (${system.arch})` : isNative ? 'Probing…' : 'Web preview';
  const hostname = system?.hostname ? system.hostname : isNative ? 'Probing…' : '—';
  const memory = system
    ? `${(system.totalMemoryMb / 1024).toFixed(1)} GB total · ${(system.availableMemoryMb / 1024).toFixed(1)} GB free`
    : '—';
  let javaText = '—';
  if (java) {
    javaText = java.found
      ? `Java ${java.majorVersion === null || java.majorVersion === undefined ? '?' : java.majorVersion}`
      : 'Not detected';
  }
  return [
    { label: 'OS', value: os },
    { label: 'Hostname', value: hostname },
    { label: 'System memory', value: memory },
    { label: 'Java', value: javaText },
  ];
}
