import { afterEach, describe, expect, test, vi } from 'vitest';
import * as b from './index';
import type { TarnwickBridge } from './types';

// Every binding in the three situations the interface meets: the desktop app answering, the
// desktop app failing (the back end rejects with a plain string), and the web preview (no
// bridge). Each row asserts the exact object the bridge receives.

type Outcome = { resolves: unknown } | { rejects: unknown };

interface Row {
  name: string;
  call: () => Promise<unknown>;
  command: string;
  args: Record<string, unknown>;
  reply: unknown;
  success: Outcome;
  failure: Outcome; // the back end rejects with "boom"
  preview: Outcome & { calls?: false };
}

const nativeErr = { rejects: new Error('native') };
const rawSystem = { os: 'linux', arch: 'x86_64', hostname: 'h', total_memory_mb: 16000, available_memory_mb: 8000 };
const rawJava = { found: true, path: '/usr/bin/java', version_raw: 'openjdk 17', major_version: 17, vendor: 'Debian', error: null };
const report = { instancePath: '/i', action: 'added', modPath: 'mods/a.jar', fileName: 'a.jar', sizeBytes: 3 };
const launch = { sessionId: 'p.1', instancePath: '/i', ramMb: 4096, javaPath: '/j', username: 'Steve' };

const rows: Row[] = [
  { name: 'getSystemInfo maps snake case field by field', call: () => b.getSystemInfo(), command: 'system_info', args: {}, reply: rawSystem,
    success: { resolves: { os: 'linux', arch: 'x86_64', hostname: 'h', totalMemoryMb: 16000, availableMemoryMb: 8000 } },
    failure: { resolves: null }, preview: { resolves: null } },
  { name: 'detectJava trims the path', call: () => b.detectJava('  /opt/jdk/bin/java '), command: 'detect_java', args: { customPath: '/opt/jdk/bin/java' }, reply: rawJava,
    success: { resolves: { found: true, path: '/usr/bin/java', versionRaw: 'openjdk 17', majorVersion: 17, vendor: 'Debian', error: null } },
    failure: { resolves: null }, preview: { resolves: null } },
  { name: 'detectJava of blanks sends null', call: () => b.detectJava('   '), command: 'detect_java', args: { customPath: null }, reply: { found: false },
    success: { resolves: { found: false, path: undefined, versionRaw: undefined, majorVersion: undefined, vendor: undefined, error: undefined } },
    failure: { resolves: null }, preview: { resolves: null } },
  { name: 'detectJava without a path sends null', call: () => b.detectJava(), command: 'detect_java', args: { customPath: null }, reply: rawJava,
    success: { resolves: expect.objectContaining({ majorVersion: 17 }) }, failure: { resolves: null }, preview: { resolves: null } },
  { name: 'getInstanceDir', call: () => b.getInstanceDir(), command: 'instance_dir', args: {}, reply: { path: '/d', exists: false },
    success: { resolves: { path: '/d', exists: false } }, failure: { resolves: null }, preview: { resolves: null } },
  { name: 'ensureInstanceDir', call: () => b.ensureInstanceDir(), command: 'ensure_instance_dir', args: {}, reply: { path: '/d', exists: true },
    success: { resolves: { path: '/d', exists: true } }, failure: { resolves: null }, preview: { resolves: null } },
  { name: 'installModpack has no preview check of its own', call: () => b.installModpack('sodium-pack', 'p.5'), command: 'install_modpack', args: { slug: 'sodium-pack', jobId: 'p.5' },
    reply: { jobId: 'p.5' }, success: { resolves: { jobId: 'p.5' } }, failure: { rejects: 'boom' }, preview: nativeErr },
  { name: 'awaitInstall passes the report, null or the failure on', call: () => b.awaitInstall('p.5'), command: 'await_install', args: { jobId: 'p.5' },
    reply: { jobId: 'p.5', sizeBytes: 12 }, success: { resolves: { jobId: 'p.5', sizeBytes: 12 } }, failure: { rejects: 'boom' }, preview: nativeErr },
  { name: 'cancelInstall', call: () => b.cancelInstall('p.5'), command: 'cancel_install', args: { jobId: 'p.5' }, reply: null,
    success: { resolves: null }, failure: { rejects: 'boom' }, preview: nativeErr },
  { name: 'readInstanceManifest', call: () => b.readInstanceManifest('/i'), command: 'read_instance_manifest', args: { instancePath: '/i' },
    reply: { instancePath: '/i', mods: [] }, success: { resolves: { instancePath: '/i', mods: [] } }, failure: { resolves: null }, preview: { resolves: null } },
  { name: 'addModToInstance leaves unset keys out', call: () => b.addModToInstance({ instancePath: '/i', projectId: 'abc', loader: 'fabric 0.15', mcVersion: undefined, versionId: undefined }),
    command: 'add_mod_to_instance', args: { options: { instancePath: '/i', projectId: 'abc', loader: 'fabric 0.15' } }, reply: report,
    success: { resolves: report }, failure: { rejects: 'boom' }, preview: { rejects: new Error('Editing only works in the desktop app.') } },
  { name: 'addModToInstance copies every given field', call: () => b.addModToInstance({ instancePath: '/i', projectId: 'abc', versionId: 'v1', loader: null, mcVersion: '1.21.1' }),
    command: 'add_mod_to_instance', args: { options: { instancePath: '/i', projectId: 'abc', versionId: 'v1', loader: null, mcVersion: '1.21.1' } }, reply: report,
    success: { resolves: report }, failure: { rejects: 'boom' }, preview: { rejects: new Error('Editing only works in the desktop app.') } },
  { name: 'removeModFromInstance', call: () => b.removeModFromInstance({ instancePath: '/i', modPath: 'mods/a.jar' }), command: 'remove_mod_from_instance',
    args: { options: { instancePath: '/i', modPath: 'mods/a.jar' } }, reply: report, success: { resolves: report }, failure: { rejects: 'boom' },
    preview: { rejects: new Error('Editing only works in the desktop app.') } },
  { name: 'createVanillaInstance defaults the loader and sends no loaderVersion', call: () => b.createVanillaInstance({ name: 'Mine', mcVersion: '1.21.1' }),
    command: 'create_vanilla_instance', args: { options: { name: 'Mine', mcVersion: '1.21.1', loader: 'vanilla' } }, reply: { packName: 'Mine' },
    success: { resolves: { packName: 'Mine' } }, failure: { rejects: 'boom' }, preview: { rejects: new Error('Creating instances only works in the desktop app.') } },
  { name: 'createVanillaInstance keeps a given loader', call: () => b.createVanillaInstance({ name: 'F', mcVersion: '1.20.1', loader: 'fabric' }),
    command: 'create_vanilla_instance', args: { options: { name: 'F', mcVersion: '1.20.1', loader: 'fabric' } }, reply: { packName: 'F' },
    success: { resolves: { packName: 'F' } }, failure: { rejects: 'boom' }, preview: { rejects: new Error('Creating instances only works in the desktop app.') } },
  { name: 'mcAuthBegin', call: () => b.mcAuthBegin(), command: 'mc_auth_begin', args: {}, reply: { userCode: 'ABCD' },
    success: { resolves: { userCode: 'ABCD' } }, failure: { rejects: 'boom' }, preview: nativeErr },
  { name: 'mcAuthPoll', call: () => b.mcAuthPoll('dc-1'), command: 'mc_auth_poll', args: { deviceCode: 'dc-1' }, reply: { status: 'pending' },
    success: { resolves: { status: 'pending' } }, failure: { rejects: 'boom' }, preview: nativeErr },
  { name: 'mcAuthCached turns an empty reply into null', call: () => b.mcAuthCached(), command: 'mc_auth_cached', args: {}, reply: undefined,
    success: { resolves: null }, failure: { resolves: null }, preview: { resolves: null } },
  { name: 'mcAuthCached hands a profile on', call: () => b.mcAuthCached(), command: 'mc_auth_cached', args: {}, reply: { id: 'u', name: 'Steve', linkedAt: 1 },
    success: { resolves: { id: 'u', name: 'Steve', linkedAt: 1 } }, failure: { resolves: null }, preview: { resolves: null } },
  { name: 'mcAuthRefresh', call: () => b.mcAuthRefresh(), command: 'mc_auth_refresh', args: {}, reply: { status: 'slow' },
    success: { resolves: { status: 'slow' } }, failure: { rejects: 'boom' }, preview: nativeErr },
  { name: 'mcAuthClear', call: () => b.mcAuthClear(), command: 'mc_auth_clear', args: {}, reply: null,
    success: { resolves: undefined }, failure: { rejects: 'boom' }, preview: { resolves: undefined } },
  { name: 'launchInstance sends the options record', call: () => b.launchInstance(launch), command: 'launch_instance', args: { options: launch },
    reply: { pid: 7 }, success: { resolves: { pid: 7 } }, failure: { rejects: 'boom' }, preview: { rejects: new Error('Launching only works in the desktop app.') } },
  { name: 'launchInstance leaves out unset optional keys', call: () => b.launchInstance({ sessionId: 's', instancePath: '/i', ramMb: 2048, javaPath: undefined, username: undefined }),
    command: 'launch_instance', args: { options: { sessionId: 's', instancePath: '/i', ramMb: 2048 } },
    reply: { pid: 7 }, success: { resolves: { pid: 7 } }, failure: { rejects: 'boom' }, preview: { rejects: new Error('Launching only works in the desktop app.') } },
  { name: 'killInstance', call: () => b.killInstance('s'), command: 'kill_instance', args: { sessionId: 's' }, reply: null,
    success: { resolves: undefined }, failure: { rejects: 'kill already requested' }, preview: { resolves: undefined } },
];

function fakeBridge(invoke: (command: string, args?: Record<string, unknown>) => Promise<unknown>): TarnwickBridge {
  return { invoke: vi.fn(invoke), listen: vi.fn(), currentWindow: { label: 'main' } } as unknown as TarnwickBridge;
}

async function settle(p: Promise<unknown>): Promise<Outcome> {
  try {
    return { resolves: await p };
  } catch (e) {
    return { rejects: e };
  }
}

afterEach(() => {
  delete window.__TARNWICK__;
});

describe.each(rows)('$name', (row) => {
  test('desktop app, success', async () => {
    const bridge = fakeBridge(async () => row.reply);
    window.__TARNWICK__ = bridge;
    expect(await settle(row.call())).toStrictEqual(row.success);
    expect(bridge.invoke).toHaveBeenCalledTimes(1);
    const [command, args] = (bridge.invoke as ReturnType<typeof vi.fn>).mock.calls[0];
    expect(command).toBe(row.command);
    // Strict: a key holding undefined would fail here.
    expect(args).toStrictEqual(row.args);
  });

  test('desktop app, back end fails', async () => {
    const failure = row.failure;
    const text = 'rejects' in failure && typeof failure.rejects === 'string' ? failure.rejects : 'boom';
    window.__TARNWICK__ = fakeBridge(() => Promise.reject(text));
    expect(await settle(row.call())).toStrictEqual(failure);
  });

  test('web preview', async () => {
    expect(await settle(row.call())).toStrictEqual(row.preview);
  });
});

describe('failure texts', () => {
  test('a rejected string is shown as itself, an Error by its message', () => {
    expect(b.errorText('session not running')).toBe('session not running');
    expect(b.errorText(new Error('native'))).toBe('native');
    expect(b.errorText(42)).toBe('42');
  });
});

describe('event subscriptions', () => {
  const subs = [
    ['onInstallProgress', b.onInstallProgress, 'install:progress'],
    ['onLaunchInstall', b.onLaunchInstall, 'launch:install'],
    ['onLaunchLine', b.onLaunchLine, 'launch:line'],
    ['onLaunchLifecycle', b.onLaunchLifecycle, 'launch:lifecycle'],
  ] as const;

  test.each(subs)('%s hands only the payload on and resolves to the unsubscribe function', async (_n, subscribe, event) => {
    const unlisten = vi.fn(async () => {});
    let registered: ((m: unknown) => void) | null = null;
    const bridge = fakeBridge(async () => null);
    bridge.listen = vi.fn(async (_e: string, h: (m: never) => void) => {
      registered = h as (m: unknown) => void;
      return unlisten;
    }) as unknown as TarnwickBridge['listen'];
    window.__TARNWICK__ = bridge;
    const handler = vi.fn();
    const un = await subscribe(handler);
    expect(bridge.listen).toHaveBeenCalledWith(event, expect.any(Function));
    registered!({ event, id: 3, payload: { sessionId: 's', jobId: 'j' } });
    expect(handler).toHaveBeenCalledWith({ sessionId: 's', jobId: 'j' });
    await un!();
    expect(unlisten).toHaveBeenCalledTimes(1);
  });

  test.each(subs)('%s resolves to null in the web preview', async (_n, subscribe) => {
    expect(await subscribe(() => {})).toBeNull();
  });
});

describe('window controls', () => {
  const controls = [
    ['minimizeWindow', b.minimizeWindow, 'window:minimize'],
    ['toggleMaximizeWindow', b.toggleMaximizeWindow, 'window:toggle_maximize'],
    ['closeWindow', b.closeWindow, 'window:close'],
  ] as const;

  test.each(controls)('%s calls the window command for the current window', async (_n, control, command) => {
    const bridge = fakeBridge(async () => null);
    window.__TARNWICK__ = bridge;
    control();
    expect(bridge.invoke).toHaveBeenCalledWith(command, { label: 'main' });
  });

  test.each(controls)('%s swallows a refusal after a console warning that names it', async (_n, control) => {
    window.__TARNWICK__ = fakeBridge(() => Promise.reject('window.minimize not allowed'));
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    const unhandled = vi.fn();
    process.on('unhandledRejection', unhandled);
    try {
      expect(control()).toBeUndefined();
      await vi.waitFor(() => expect(warn).toHaveBeenCalledTimes(1));
      expect(warn.mock.calls[0].map(String).join(' ')).toContain('window.minimize not allowed');
      await new Promise((r) => setTimeout(r, 0));
      expect(unhandled).not.toHaveBeenCalled();
    } finally {
      process.off('unhandledRejection', unhandled);
    }
  });

  test.each(controls)('%s does nothing in the web preview: no call, no warning', async (_n, control) => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    expect(window.__TARNWICK__).toBeUndefined();
    expect(control()).toBeUndefined();
    // A bridge that appears later is not called for the press that came before it.
    const late = fakeBridge(async () => null);
    window.__TARNWICK__ = late;
    await Promise.resolve();
    expect(late.invoke).not.toHaveBeenCalled();
    expect(warn).not.toHaveBeenCalled();
    expect(error).not.toHaveBeenCalled();
  });
});
