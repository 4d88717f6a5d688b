import { useEffect, useState } from 'react';
import { createExternalStore, useExternalStore, type ExternalStore } from '../../../lib/externalStore';
import { isPlainObject, readKey, writeKey } from '../../../lib/storage';

export const PREFS_KEY = 'modpack.launcher.prefs';

/** Tabs that may be stored; "editor" is deliberately absent so it is never restored. */
export const STORABLE_TABS = [
  'discover', 'modpacks', 'servers', 'browse', 'news', 'installed', 'downloads', 'profile', 'settings',
] as const;
export type StorableTab = (typeof STORABLE_TABS)[number];
export type TabId = StorableTab | 'editor';

export type AccentIntensity = 'low' | 'normal' | 'high';
export const ACCENT_INTENSITIES: readonly AccentIntensity[] = ['low', 'normal', 'high'];

export interface Preferences {
  defaultTab: StorableTab;
  accentIntensity: AccentIntensity;
  lastTab: TabId | null;
  ramMb: number;
  javaPath: string;
  editorTosAcceptedAt: number;
}

export const RAM_MIN_MB = 1024;
export const RAM_MAX_MB = 32768;
export const ramRangeMb = [RAM_MIN_MB, RAM_MAX_MB] as const;

export const defaultPreferences: Readonly<Preferences> = Object.freeze({
  defaultTab: 'discover',
  accentIntensity: 'normal',
  lastTab: null,
  ramMb: 4096,
  javaPath: '',
  editorTosAcceptedAt: 0,
});

export const defaultTabChoices: readonly { id: StorableTab; label: string }[] = [
  { id: 'discover', label: 'Discover' },
  { id: 'servers', label: 'Servers' },
  { id: 'browse', label: 'Browse' },
  { id: 'profile', label: 'Profile' },
];

export const accentChoices: readonly { id: AccentIntensity; label: string; hint: string }[] = [
  { id: 'low', label: 'Subtle', hint: 'Less glow + dimmer accent' },
  { id: 'normal', label: 'Normal', hint: 'Default look' },
  { id: 'high', label: 'Vivid', hint: 'Brighter accent + stronger glow' },
];

function isStorableTab(v: unknown): v is StorableTab {
  return typeof v === 'string' && v !== '' && (STORABLE_TABS as readonly string[]).includes(v);
}

/** Nearest multiple of 256 (a half rounds up), clamped to the memory range. */
export function normaliseRamMb(value: number): number {
  const rounded = Math.floor(value / 256 + 0.5) * 256;
  return Math.min(RAM_MAX_MB, Math.max(RAM_MIN_MB, rounded));
}

/** Builds valid preferences from stored text, field by field; anything unusable gives defaults. */
export function parsePreferences(text: string | null): Preferences {
  if (text === null || text === '') return { ...defaultPreferences };
  let raw: unknown;
  try {
    raw = JSON.parse(text);
  } catch {
    return { ...defaultPreferences };
  }
  if (!isPlainObject(raw)) return { ...defaultPreferences };
  const ram = typeof raw.ramMb === 'number' && Number.isFinite(raw.ramMb) ? raw.ramMb : defaultPreferences.ramMb;
  return {
    defaultTab: isStorableTab(raw.defaultTab) ? raw.defaultTab : defaultPreferences.defaultTab,
    accentIntensity: (ACCENT_INTENSITIES as readonly unknown[]).includes(raw.accentIntensity)
      ? (raw.accentIntensity as AccentIntensity)
      : defaultPreferences.accentIntensity,
    lastTab: isStorableTab(raw.lastTab) ? raw.lastTab : null,
    ramMb: normaliseRamMb(ram),
    javaPath: typeof raw.javaPath === 'string' ? raw.javaPath : defaultPreferences.javaPath,
    editorTosAcceptedAt:
      typeof raw.editorTosAcceptedAt === 'number' && Number.isFinite(raw.editorTosAcceptedAt)
        ? raw.editorTosAcceptedAt
        : defaultPreferences.editorTosAcceptedAt,
  };
}

export function readPreferences(): Preferences {
  if (typeof window === 'undefined') return { ...defaultPreferences };
  return parsePreferences(readKey(PREFS_KEY));
}

export function writePreferences(prefs: Preferences): void {
  // A storage that cannot be written keeps the preferences for this run only (and says so).
  writeKey(PREFS_KEY, JSON.stringify(prefs));
}

export interface PreferencesStore {
  store: ExternalStore<Preferences>;
  update<K extends keyof Preferences>(field: K, value: Preferences[K]): void;
  reset(): void;
}

export function createPreferencesStore(): PreferencesStore {
  const store = createExternalStore<Preferences>(readPreferences());
  return {
    store,
    update(field, value) {
      store.set((p) => ({ ...p, [field]: value }));
      writePreferences(store.get());
    },
    reset() {
      store.set({ ...defaultPreferences });
      writePreferences(store.get());
    },
  };
}

/** The shell's preferences: created once, the normalised record written at first display. */
export function usePreferencesStore() {
  const [api] = useState(createPreferencesStore);
  const prefs = useExternalStore(api.store);
  useEffect(() => {
    writePreferences(api.store.get());
  }, [api]);
  return { prefs, update: api.update, reset: api.reset, store: api.store };
}
