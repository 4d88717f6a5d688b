import { useEffect, useState } from 'react';
import {
  detectJava, ensureInstanceDir, getInstanceDir, getSystemInfo, isDesktopApp,
  type InstanceDirInfo, type JavaInfo, type SystemInfo,
} from '../../../bridge';
import { createExternalStore, useExternalStore, type ExternalStore } from '../../../lib/externalStore';

export interface RuntimeProbeState {
  isNative: boolean;
  loading: boolean;
  system: SystemInfo | null;
  java: JavaInfo | null;
  instance: InstanceDirInfo | null;
}

export interface RuntimeProbeBindings {
  isDesktopApp(): boolean;
  getSystemInfo(): Promise<SystemInfo | null>;
  detectJava(customPath?: string | null): Promise<JavaInfo | null>;
  getInstanceDir(): Promise<InstanceDirInfo | null>;
  ensureInstanceDir(): Promise<InstanceDirInfo | null>;
}

const bridgeBindings: RuntimeProbeBindings = { isDesktopApp, getSystemInfo, detectJava, getInstanceDir, ensureInstanceDir };

export interface RuntimeProbe {
  state: ExternalStore<RuntimeProbeState>;
  /** One probe round: the custom path when given, else the saved default path. */
  refresh(customPath?: string): Promise<void>;
  ensureInstance(): Promise<void>;
  /** Asks instance_dir again: an install or a new instance creates the folder. */
  refreshInstance(): Promise<void>;
  setDefaultPath(path: string): void;
}

export function createRuntimeProbe(defaultPath: string, bindings: RuntimeProbeBindings = bridgeBindings): RuntimeProbe {
  const isNative = bindings.isDesktopApp();
  const state = createExternalStore<RuntimeProbeState>({
    isNative, loading: isNative, system: null, java: null, instance: null,
  });
  let savedPath = defaultPath;
  // Rounds can overlap (a save while a probe still runs); only the latest one's answers count.
  let round = 0;
  let instanceAsk = 0;
  const patch = (p: Partial<RuntimeProbeState>) => state.set((s) => ({ ...s, ...p }));

  return {
    state,
    async refresh(customPath) {
      if (!isNative) {
        patch({ loading: false });
        return;
      }
      patch({ loading: true });
      round += 1;
      const mine = round;
      instanceAsk += 1;
      const ask = instanceAsk;
      // Probe bindings never reject: a failed probe is null and replaces an earlier answer.
      const [system, java, instance] = await Promise.all([
        bindings.getSystemInfo(),
        bindings.detectJava(customPath !== undefined && customPath !== '' ? customPath : savedPath),
        bindings.getInstanceDir(),
      ]);
      if (mine !== round) return;
      patch(ask === instanceAsk ? { system, java, instance, loading: false } : { system, java, loading: false });
    },
    async ensureInstance() {
      instanceAsk += 1;
      const info = await bindings.ensureInstanceDir();
      if (info) patch({ instance: info });
    },
    async refreshInstance() {
      if (!isNative) return;
      instanceAsk += 1;
      const ask = instanceAsk;
      const info = await bindings.getInstanceDir();
      if (info && ask === instanceAsk) patch({ instance: info });
    },
    setDefaultPath(path) {
      savedPath = path;
    },
  };
}

/**
 * The shell's probe: created once with the saved Java path, and run again whenever that
 * saved path changes (a save, a reset of the preferences). It starts asking only once the
 * application itself is shown (`active`), not behind the sign-in screen.
 */
export function useRuntimeProbe(javaPath: string, active = true) {
  const [probe] = useState(() => createRuntimeProbe(javaPath));
  const state = useExternalStore(probe.state);
  useEffect(() => {
    if (!active) return;
    probe.setDefaultPath(javaPath);
    void probe.refresh();
  }, [probe, javaPath, active]);
  return { ...state, refresh: probe.refresh, ensureInstance: probe.ensureInstance, refreshInstance: probe.refreshInstance };
}

export type RuntimeProbeApi = ReturnType<typeof useRuntimeProbe>;
