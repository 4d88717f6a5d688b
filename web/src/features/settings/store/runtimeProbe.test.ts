import { describe, expect, test, vi } from 'vitest';
import type { InstanceDirInfo, JavaInfo, SystemInfo } from '../../../bridge';
import { createRuntimeProbe, type RuntimeProbeBindings } from './runtimeProbe';

const system: SystemInfo = { os: 'linux', arch: 'x86_64', hostname: 'h', totalMemoryMb: 8192, availableMemoryMb: 4096 };
const javaInfo: JavaInfo = { found: true, path: '/usr/bin/java', versionRaw: 'x', majorVersion: 17, vendor: null, error: null };
const dir: InstanceDirInfo = { path: '/data/Tarnwick Launcher/instances', exists: false };

function bindings(over: Partial<RuntimeProbeBindings> = {}) {
  const base = {
    isDesktopApp: () => true,
    getSystemInfo: vi.fn(async () => system),
    detectJava: vi.fn(async (_p?: string | null) => javaInfo),
    getInstanceDir: vi.fn(async () => dir),
    ensureInstanceDir: vi.fn(async () => ({ ...dir, exists: true })),
  };
  return Object.assign(base, over) as typeof base;
}

describe('runtime probe', () => {
  test('a round asks all three at once with the saved path, or the given one', async () => {
    const b = bindings();
    const probe = createRuntimeProbe('/opt/jdk/bin/java', b);
    expect(probe.state.get().loading).toBe(true);
    await probe.refresh();
    await probe.refresh('/other/java');
    probe.setDefaultPath('');
    await probe.refresh();
    expect(b.detectJava.mock.calls).toEqual([['/opt/jdk/bin/java'], ['/other/java'], ['']]);
    expect(probe.state.get()).toEqual({ isNative: true, loading: false, system, java: javaInfo, instance: dir });
  });

  test('a failed probe stores null over an earlier answer; ensureInstance keeps the old value on failure', async () => {
    const b = bindings();
    const probe = createRuntimeProbe('', b);
    await probe.refresh();
    b.getSystemInfo.mockResolvedValueOnce(null as unknown as SystemInfo);
    await probe.refresh();
    expect(probe.state.get().system).toBeNull();
    b.ensureInstanceDir.mockResolvedValueOnce(null as unknown as InstanceDirInfo);
    await probe.ensureInstance();
    expect(probe.state.get().instance).toEqual(dir);
    await probe.ensureInstance();
    expect(probe.state.get().instance).toEqual({ ...dir, exists: true });
  });

  test('of two overlapping rounds only the later one answers; an instance asked later is not undone', async () => {
    const b = bindings();
    const probe = createRuntimeProbe('', b);
    const slow: ((v: JavaInfo) => void)[] = [];
    b.detectJava.mockImplementationOnce(() => new Promise<JavaInfo>((r) => slow.push(r)));
    const first = probe.refresh('/slow/java');
    const missing: JavaInfo = { ...javaInfo, found: false, path: null, error: 'Java not found at /new/java: No such file or directory (os error 2)' };
    b.detectJava.mockResolvedValueOnce(missing);
    await probe.refresh('/new/java');
    b.getInstanceDir.mockResolvedValueOnce({ ...dir, exists: true });
    await probe.refreshInstance();
    slow[0](javaInfo);
    await first;
    expect(probe.state.get()).toMatchObject({ loading: false, java: missing, instance: { exists: true } });
  });

  test('the web preview never loads and asks nothing', async () => {
    const b = bindings({ isDesktopApp: () => false });
    const probe = createRuntimeProbe('', b);
    expect(probe.state.get().loading).toBe(false);
    await probe.refresh();
    expect(b.getSystemInfo).not.toHaveBeenCalled();
    expect(probe.state.get()).toEqual({ isNative: false, loading: false, system: null, java: null, instance: null });
  });
});
