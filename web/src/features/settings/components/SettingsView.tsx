import { useState } from 'react';
import { motion } from 'motion/react';
import {
  Check, Coffee, Cpu, FolderOpen, Keyboard, Palette, RefreshCw, RotateCcw, Scale, Server, SlidersVertical, TriangleAlert,
} from 'lucide-react';
import { openExternal, openFolder } from '../../../bridge';
import { PANEL_BASE_URL } from '../../../config';
import { mergeClasses } from '../../../components/ui/mergeClasses';
import {
  accentChoices, defaultTabChoices, ramRangeMb, type Preferences,
} from '../../preferences/store/preferences';
import { clearStoredSession } from '../../preferences/store/storedSession';
import { legalLinks } from '../../session/api/panelClient';
import type { RuntimeProbeApi } from '../store/runtimeProbe';
import {
  DESKTOP_SHELL_NAME, PANEL_URL_VARIABLE, RAM_STEP_MB, TEMURIN_DOWNLOAD_URL, diagnostics, gigabytesLabel,
  javaStatus, memoryPresetsMb, systemMemoryNote, type StatusTone,
} from '../store/settingsLogic';
import { ChoiceButton, InfoField, SettingsCard, ShortcutRow, plainButton } from './SettingsParts';

export interface SettingsViewProps {
  prefs: Preferences;
  onChange: <K extends keyof Preferences>(field: K, value: Preferences[K]) => void;
  onResetPrefs: () => void;
  onClearSession: () => void;
  runtime: RuntimeProbeApi;
  /** Told the error text when a folder could not be opened. */
  onFolderError?: (text: string) => void;
}

const toneClasses: Record<StatusTone, string> = {
  neutral: 'border-white/8 bg-white/[0.03] text-ink-200',
  ok: 'border-emerald-500/30 bg-emerald-500/10 text-emerald-300',
  warn: 'border-amber-500/30 bg-amber-500/10 text-amber-300',
  danger: 'border-rose-500/30 bg-rose-500/10 text-rose-300',
};

export function SettingsView({ prefs, onChange, onResetPrefs, onClearSession, runtime, onFolderError }: SettingsViewProps) {
  // Read from the saved path once per showing of the view, then changed only by typing.
  const [javaText, setJavaText] = useState(prefs.javaPath);
  const { isNative, loading, system, java, instance } = runtime;
  const status = javaStatus({ isNative, loading, java });

  const redetect = () => {
    void runtime.refresh(prefs.javaPath === '' ? undefined : prefs.javaPath);
  };
  const saveAndProbe = () => {
    const trimmed = javaText.trim();
    // A changed path is probed by the shell once it is saved; an unchanged one is probed here.
    // Either way one probe runs.
    if (trimmed !== prefs.javaPath) onChange('javaPath', trimmed);
    else void runtime.refresh(trimmed === '' ? undefined : trimmed);
  };
  const openInstanceFolder = async () => {
    if (!instance) return;
    // The root is made first, so the desktop has a folder to open on a first run.
    await runtime.ensureInstance();
    const opened = await openFolder(instance.path);
    if (opened !== null) onFolderError?.(opened);
  };
  const clearSession = () => {
    clearStoredSession();
    onClearSession();
  };

  return (
    <motion.div
      data-testid="settings-view"
      className="flex flex-col gap-5"
      initial={{ opacity: 0, y: 10 }}
      animate={{ opacity: 1, y: 0 }}
      transition={{ duration: 0.4, ease: 'easeOut' }}
    >
      <header>
        <div className="text-[10px] font-semibold tracking-[0.28em] text-ember-500 uppercase">Configuration</div>
        <h1 className="font-display text-2xl font-extrabold tracking-tight text-white">Settings</h1>
        <p className="mt-1 max-w-xl text-sm text-ink-100/70">
          Launcher preferences are stored locally on this device. Account-level settings live in the web panel.
        </p>
      </header>

      <SettingsCard title="Java runtime" icon={Coffee}>
        <div
          data-testid="java-status"
          data-tone={status.tone}
          className={mergeClasses('flex items-center gap-2 rounded-xl border px-3 py-2.5 text-[12.5px] font-medium', toneClasses[status.tone])}
        >
          {status.tone === 'ok' ? <Check className="h-3.5 w-3.5 shrink-0" aria-hidden /> : <TriangleAlert className="h-3.5 w-3.5 shrink-0" aria-hidden />}
          <span data-testid="java-status-text" className="min-w-0 flex-1 truncate">{status.text}</span>
          <button
            type="button"
            onClick={redetect}
            disabled={!isNative || loading}
            className="inline-flex items-center gap-1 rounded-md border border-white/10 px-2 py-1 text-[11px] text-ink-100 transition-colors hover:text-white disabled:opacity-50"
          >
            <RefreshCw className={mergeClasses('h-[11px] w-[11px]', loading && 'animate-spin')} aria-hidden />
            Re-detect
          </button>
        </div>
        {java?.versionRaw ? (
          <InfoField label="Version" value={java.versionRaw} mono testId="java-version">
            {java.path ? <div className="truncate font-mono text-[11px] text-ink-100/70">{java.path}</div> : null}
          </InfoField>
        ) : null}
        <label className="flex flex-col gap-1.5">
          <span className="text-xs text-ink-100">Java path override (optional)</span>
          <span className="flex gap-2">
            <input
              type="text"
              value={javaText}
              onChange={(e) => setJavaText(e.target.value)}
              placeholder="/Library/Java/JavaVirtualMachines/temurin-21.jdk/Contents/Home/bin/java"
              spellCheck={false}
              className="min-w-0 flex-1 rounded-lg border border-white/8 bg-white/[0.02] px-3 py-2 font-mono text-xs text-white outline-none placeholder:text-ink-300 focus:border-ember-500/40"
            />
            <button
              type="button"
              onClick={saveAndProbe}
              className="rounded-lg border border-ember-500/40 bg-ember-500/15 px-3 py-2 text-xs font-semibold text-ember-200 transition-colors hover:bg-ember-500/25"
            >
              Save &amp; probe
            </button>
          </span>
        </label>
        <p className="text-[11px] text-ink-200">
          Leave blank to auto-detect. Use this when you want a specific JDK (Temurin 21 recommended for modern modpacks).
        </p>
        {!isNative && (
          <button type="button" onClick={() => openExternal(TEMURIN_DOWNLOAD_URL)} className="self-start text-xs text-ember-400 hover:text-ember-300">
            Don&apos;t have Java? Download Temurin →
          </button>
        )}
      </SettingsCard>

      <SettingsCard title="Memory" icon={Cpu}>
        <div className="flex items-start justify-between gap-4">
          <div>
            <div className="text-xs text-ink-200">Max heap allocation</div>
            <div data-testid="memory-value">
              <span className="text-2xl font-bold text-white">{gigabytesLabel(prefs.ramMb)}</span>{' '}
              <span className="text-xs text-ink-200">({prefs.ramMb} MB)</span>
            </div>
          </div>
          <div data-testid="memory-note" className="text-right text-[11px] text-ink-200">
            {systemMemoryNote(system).map((line, i) => (
              <div key={i}>{line}</div>
            ))}
          </div>
        </div>
        <input
          type="range"
          aria-label="Max heap allocation"
          min={ramRangeMb[0]}
          max={ramRangeMb[1]}
          step={RAM_STEP_MB}
          value={prefs.ramMb}
          onChange={(e) => onChange('ramMb', Number(e.target.value))}
          className="w-full accent-ember-500"
        />
        <div className="flex justify-between text-[10px] text-ink-300">
          <span>{ramRangeMb[0] / 1024} GB</span>
          <span>{ramRangeMb[1] / 1024} GB</span>
        </div>
        <div className="flex flex-wrap gap-1.5">
          {memoryPresetsMb.map((mb) => (
            <button
              key={mb}
              type="button"
              aria-pressed={prefs.ramMb === mb}
              onClick={() => onChange('ramMb', mb)}
              className={mergeClasses(
                'rounded-md border px-2.5 py-1 text-[11.5px] font-medium transition-colors',
                prefs.ramMb === mb
                  ? 'border-ember-500/40 bg-ember-500/15 text-ember-200'
                  : 'border-white/6 bg-white/[0.02] text-ink-100 hover:border-white/15 hover:text-white',
              )}
            >
              {mb / 1024} GB
            </button>
          ))}
        </div>
      </SettingsCard>

      <SettingsCard title="Instances" icon={FolderOpen}>
        {!isNative ? (
          <p className="text-[13px] text-ink-100">Instance folder management is only available in the desktop app.</p>
        ) : !instance ? (
          <p className="text-[13px] text-ink-100">Resolving instance folder…</p>
        ) : (
          <>
            <InfoField label="Install location" value={instance.path} mono testId="instance-path">
              <div className="text-[11px] text-ink-200">
                {instance.exists ? 'Folder ready' : 'Folder will be created on first install'}
              </div>
            </InfoField>
            <button type="button" onClick={() => void openInstanceFolder()} className={mergeClasses(plainButton, 'self-start')}>
              <FolderOpen className="h-[13px] w-[13px]" aria-hidden />
              Open in Finder
            </button>
          </>
        )}
      </SettingsCard>

      <SettingsCard title="Default tab on launch" icon={SlidersVertical}>
        <div className="grid grid-cols-2 gap-2 md:grid-cols-4">
          {defaultTabChoices.map((c) => (
            <ChoiceButton key={c.id} active={prefs.defaultTab === c.id} onClick={() => onChange('defaultTab', c.id)}>
              {c.label}
            </ChoiceButton>
          ))}
        </div>
      </SettingsCard>

      <SettingsCard title="Accent intensity" icon={Palette}>
        <div className="grid grid-cols-1 gap-2 md:grid-cols-3">
          {accentChoices.map((c) => {
            const selected = prefs.accentIntensity === c.id;
            return (
              <button
                key={c.id}
                type="button"
                aria-pressed={selected}
                onClick={() => onChange('accentIntensity', c.id)}
                className={mergeClasses(
                  'rounded-xl border p-3 text-left transition-colors',
                  selected
                    ? 'border-ember-500/40 bg-ember-500/10 shadow-[0_0_18px_-4px_rgb(255_107_0/0.5)]'
                    : 'border-white/5 bg-white/[0.02] hover:border-white/15 hover:bg-white/[0.03]',
                )}
              >
                <span className="flex items-center gap-2">
                  {selected
                    ? <Check className="h-[13px] w-[13px] text-ember-400" aria-hidden />
                    : <span aria-hidden className="h-3 w-3 rounded-full border border-white/15" />}
                  <span className="text-[13px] font-semibold text-white">{c.label}</span>
                </span>
                <span className="mt-0.5 block pl-5 text-xs text-ink-100/70">{c.hint}</span>
              </button>
            );
          })}
        </div>
      </SettingsCard>

      <SettingsCard title="Backend + diagnostics" icon={Server} testId="diagnostics">
        <div className="grid grid-cols-1 gap-2.5 md:grid-cols-2">
          {diagnostics({ isNative, system, java }).map((f) => (
            <InfoField key={f.label} label={f.label} value={f.value} testId={`diag-${f.label}`} />
          ))}
        </div>
      </SettingsCard>

      <SettingsCard title="Backend" icon={Server}>
        <div className="grid grid-cols-1 gap-3 md:grid-cols-2">
          <InfoField label="API base URL" value={PANEL_BASE_URL} mono />
          <InfoField label="Native shell" value={isNative ? `${DESKTOP_SHELL_NAME} (desktop)` : 'Web preview'} />
        </div>
        <p className="text-xs text-ink-100/65">
          The API base URL is controlled by the{' '}
          <code className="rounded bg-white/5 px-1 py-0.5 font-mono text-[11px]">{PANEL_URL_VARIABLE}</code>{' '}
          environment variable at build/dev time.
        </p>
      </SettingsCard>

      <SettingsCard title="Shortcuts" icon={Keyboard}>
        <div className="grid grid-cols-1 gap-2 md:grid-cols-2">
          <ShortcutRow keys={['⌘', 'K']}>Focus search</ShortcutRow>
          <ShortcutRow keys={['/']}>Focus search (when not typing)</ShortcutRow>
          <ShortcutRow keys={['Esc']}>Clear search / close drawer</ShortcutRow>
        </div>
      </SettingsCard>

      <SettingsCard title="Reset" icon={RotateCcw}>
        <div className="flex flex-wrap gap-2">
          <button type="button" onClick={onResetPrefs} className={plainButton}>
            <RotateCcw className="h-[13px] w-[13px]" aria-hidden />
            Reset preferences
          </button>
          <button
            type="button"
            onClick={clearSession}
            className="inline-flex items-center gap-2 rounded-lg border border-rose-500/30 bg-rose-500/10 px-3 py-2 text-xs font-medium text-rose-200 transition-colors hover:bg-rose-500/20"
          >
            Clear saved session
          </button>
        </div>
      </SettingsCard>

      <SettingsCard title="About + legal" icon={Scale}>
        <p className="text-[12.5px] leading-relaxed text-ink-100/80">
          Tarnwick Launcher v0.1.0 — beta. The launcher is free; Tarnwicking server hosting is the optional paid product.
        </p>
        <p className="text-xs text-ink-100/70">
          Pixelmon and other trademark-restricted modpacks are blocked server-side. Mod authors keep their licenses — the panel honours DMCAs and the launcher locks Export &amp; Publish on all-rights-reserved packs.
        </p>
        <div className="flex flex-wrap gap-2">
          <button type="button" onClick={() => openExternal(legalLinks.dmca)} className={plainButton}>DMCA + trademark</button>
          <button type="button" onClick={() => openExternal(legalLinks.terms)} className={plainButton}>Terms of service</button>
          <button type="button" onClick={() => openExternal(legalLinks.privacy)} className={plainButton}>Privacy</button>
        </div>
      </SettingsCard>
    </motion.div>
  );
}
