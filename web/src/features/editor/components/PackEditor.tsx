import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { ArrowLeft, FolderOpen, Hourglass, Lock, PencilLine, Plus, Sparkles, Trash2 } from 'lucide-react';
import { mergeClasses } from '../../../components/ui/mergeClasses';
import {
  addModToInstance, errorText, isDesktopApp, openFolder, readInstanceManifest, removeModFromInstance,
  type InstanceManifest,
} from '../../../bridge';
import { fetchProject, type SearchHit } from '../../catalogue/api/modrinthClient';
import { isAbort } from '../../catalogue/api/queries';
import { RemoteImage } from '../../catalogue/components/RemoteImage';
import { classifyLicense, licenseTierStyle, packCapabilities, type LicenseInfo } from '../../catalogue/licences/classify';
import { LicenseBadge } from '../../catalogue/licences/LicenseBadge';
import { LicensePanel } from '../../catalogue/licences/LicensePanel';
import type { ConfirmOptions } from '../../confirm/store/confirm';
import type { InstalledPack } from '../../library/store/types';
import { editorMods, formatModSize, installRunningText, modLicenses, packLicense, type EditorMod } from '../lib/editorModel';
import { AddModDialog } from './AddModDialog';
import type { LicenseProbe } from './EditorView';

export type EditorToast = (title: string, body: string, tone: 'success' | 'error' | 'info') => void;

export interface PackEditorProps {
  pack: InstalledPack;
  probe: LicenseProbe | null;
  onBack: () => void;
  onToast: EditorToast;
  confirm: (options: ConfirmOptions) => Promise<boolean>;
  /** This page runs an install or update of the pack: its folder is held, so mods cannot change. */
  installRunning?: boolean;
}

const NO_PATH = 'No instance path on disk — re-install the pack to enable editing.';
const READ_FAILED = "Couldn't read the instance manifest. Make sure the pack was installed by this launcher.";

/** One installed pack's mods as the back end reads them, with what their licences allow. */
export function PackEditor({ pack, probe, onBack, onToast, confirm, installRunning = false }: PackEditorProps) {
  const desktop = isDesktopApp();
  const instancePath = pack.instancePath || undefined;
  const [manifest, setManifest] = useState<InstanceManifest | null>(null);
  const [loading, setLoading] = useState(desktop);
  const [error, setError] = useState<string | null>(null);
  const [licences, setLicences] = useState<ReadonlyMap<string, LicenseInfo>>(new Map());
  const [addOpen, setAddOpen] = useState(false);
  const [removing, setRemoving] = useState<string | null>(null);
  // The last add or remove the back end refused. A toast alone is gone before the user reads
  // why (an install holding the folder, a path it will not touch), so the view keeps it.
  const [editError, setEditError] = useState<string | null>(null);
  const alive = useRef(true);
  const licencesRef = useRef(licences);
  licencesRef.current = licences;

  useEffect(() => {
    alive.current = true;
    return () => { alive.current = false; };
  }, []);

  const read = useCallback(async (path: string, isCurrent: () => boolean) => {
    setLoading(true);
    const answer = await readInstanceManifest(path);
    if (!isCurrent()) return;
    if (answer) {
      setManifest(answer);
      setError(null);
    } else setError(READ_FAILED);
    setLoading(false);
  }, []);

  useEffect(() => {
    if (!desktop) {
      setLoading(false);
      return;
    }
    if (!instancePath) {
      setError(NO_PATH);
      setLoading(false);
      return;
    }
    // A path that appears later (the library learned it) replaces the earlier "no path" error.
    setError(null);
    let current = true;
    void read(instancePath, () => current);
    return () => { current = false; };
  }, [desktop, instancePath, read]);

  const reload = useCallback(async () => {
    if (!desktop || !instancePath) return;
    setError(null);
    await read(instancePath, () => alive.current);
  }, [desktop, instancePath, read]);

  const mods = useMemo(() => editorMods(manifest), [manifest]);

  // An install or update that ends has changed the mods under the list on screen.
  const wasRunning = useRef(installRunning);
  useEffect(() => {
    if (wasRunning.current && !installRunning) {
      setEditError(null);
      void reload();
    }
    wasRunning.current = installRunning;
  }, [installRunning, reload]);
  const heldText = installRunning ? installRunningText(pack.name) : null;

  // Only project ids never seen before are looked up, one at a time; the map outlives reloads.
  useEffect(() => {
    const ids = [...new Set(mods.map((m) => m.modrinthProjectId).filter((id): id is string => !!id))]
      .filter((id) => !licencesRef.current.has(id));
    if (ids.length === 0) return;
    let stale = false;
    const controller = new AbortController();
    void (async () => {
      for (const id of ids) {
        let info: LicenseInfo;
        try {
          const project = await fetchProject(id, controller.signal);
          info = classifyLicense(project.license ?? null);
        } catch (e) {
          if (stale || isAbort(e)) return;
          info = classifyLicense(null);
        }
        if (stale) return;
        setLicences((m) => new Map(m).set(id, info));
      }
    })();
    return () => {
      stale = true;
      controller.abort();
    };
  }, [mods]);

  const packInfo = packLicense(probe?.classified);
  const modInfos = modLicenses(mods, licences);
  const caps = packCapabilities(packInfo, modInfos);
  const installedIds = useMemo(() => new Set(mods.flatMap((m) => (m.modrinthProjectId ? [m.modrinthProjectId] : []))), [mods]);

  const onAdd = async (hit: SearchHit) => {
    if (!instancePath) throw new Error('No instance path on disk.');
    // The dialog may have been open when the install started.
    if (heldText !== null) throw new Error(heldText);
    setEditError(null);
    try {
      const report = await addModToInstance({
        instancePath,
        projectId: hit.project_id,
        ...(pack.loader ? { loader: pack.loader } : {}),
        ...(pack.minecraftVersion ? { mcVersion: pack.minecraftVersion } : {}),
      });
      onToast('Mod added', report.fileName, 'success');
      void reload();
    } catch (e) {
      onToast('Add failed', errorText(e), 'error');
      if (alive.current) setEditError(errorText(e));
      throw e;
    }
  };

  const onRemove = async (mod: EditorMod) => {
    if (!instancePath || heldText !== null) return;
    const yes = await confirm({
      title: `Remove ${mod.fileName}?`,
      body: 'This deletes the jar from this instance only.',
      confirmLabel: 'Remove',
      tone: 'danger',
    });
    if (!yes) return;
    setRemoving(mod.path);
    setEditError(null);
    try {
      await removeModFromInstance({ instancePath, modPath: mod.path });
      onToast('Mod removed', mod.fileName, 'success');
      void reload();
    } catch (e) {
      onToast('Remove failed', errorText(e), 'error');
      if (alive.current) setEditError(errorText(e));
    } finally {
      setRemoving(null);
    }
  };

  const meta = [pack.minecraftVersion || '—', pack.loader, manifest && mods.length > 0 ? `${mods.length} mods` : null].filter(Boolean).join(' · ');

  let body: React.ReactNode;
  if (loading) body = <p className="text-[13px] text-ink-100/60">Reading instance manifest…</p>;
  else if (error) body = <div role="alert" className="rounded-xl border border-rose-500/30 bg-rose-500/10 px-4 py-3 text-[13px] text-rose-200">{error}</div>;
  else if (manifest && mods.length === 0) body = <p className="text-[13px] text-ink-100/60">No mods found in this instance.</p>;
  else if (manifest) {
    body = (
      <div className="flex flex-col gap-2">
        {mods.map((mod) => (
          <ModRow key={mod.path} mod={mod} license={mod.modrinthProjectId ? licences.get(mod.modrinthProjectId) ?? null : null}
            onRemove={desktop ? () => void onRemove(mod) : undefined} removing={removing === mod.path} locked={installRunning} />
        ))}
      </div>
    );
  } else body = <p className="text-[13px] text-ink-100/60">Editor is only available in the desktop app.</p>;

  return (
    <div data-testid="pack-editor" className="flex flex-col gap-6">
      <button type="button" onClick={onBack} className="inline-flex w-fit items-center gap-1.5 text-[13px] text-ink-100/70 transition-colors hover:text-white">
        <ArrowLeft className="h-4 w-4" aria-hidden />Back to packs
      </button>
      <header className="flex items-center gap-4">
        <RemoteImage src={pack.iconUrl} alt="" className="h-16 w-16 shrink-0 rounded-2xl"
          fallback={<span className="flex h-full w-full items-center justify-center bg-gradient-to-br from-ember-500/40 to-ink-800 text-lg font-semibold text-white">{pack.name.slice(0, 2).toUpperCase()}</span>} />
        <div className="min-w-0">
          <div className="text-[10.5px] font-semibold uppercase tracking-[0.16em] text-ember-300/80">Editing</div>
          <h1 className="truncate text-2xl font-semibold text-white">{pack.name}</h1>
          <p data-testid="editor-meta" className="text-[13px] text-ink-100/60">{meta}</p>
        </div>
      </header>
      {heldText !== null && (
        <div role="status" data-testid="editor-install-running"
          className="flex items-center gap-3 rounded-2xl border border-amber-500/30 bg-amber-500/10 px-4 py-3 text-[13px] text-amber-100">
          <Hourglass className="h-4 w-4 shrink-0 text-amber-300" aria-hidden />
          {heldText}
        </div>
      )}
      <LicensePanel license={packInfo.raw} modLicenses={modInfos} />
      <div className="grid gap-3 md:grid-cols-3">
        <CapabilityCard label="Edit locally" body="Add, remove and swap mods on disk only." enabled={caps.canEditLocally} />
        <CapabilityCard label="Export .mrpack" body="Save a fresh pack file you can share with friends." enabled={caps.canExportMrpack} />
        <CapabilityCard label="Publish to Tarnwick" body="Push your edited pack to a hosted server." enabled={caps.canShareToTarnwick} />
      </div>
      <section aria-label="Mods" className="rounded-2xl border border-white/5 bg-white/[0.02] p-5">
        <div className="mb-4 flex items-center gap-3">
          <h2 className="text-base font-semibold text-white">Mods{manifest ? ` (${mods.length})` : ''}</h2>
          <div className="ml-auto flex items-center gap-2">
            {instancePath && (
              <button type="button" onClick={() => void openFolder(instancePath).then((text) => { if (text !== null) onToast('Folder did not open', text, 'error'); })}
                className="inline-flex items-center gap-1.5 text-[12.5px] text-ink-100/70 underline-offset-2 hover:text-white hover:underline">
                <FolderOpen className="h-4 w-4" aria-hidden />Open folder
              </button>
            )}
            {desktop && instancePath && (
              <button type="button" onClick={() => setAddOpen(true)} disabled={installRunning}
                className="ember-button px-3 py-1.5 text-[12.5px] disabled:cursor-default disabled:opacity-50">
                <Plus className="h-4 w-4" aria-hidden />Add mod
              </button>
            )}
          </div>
        </div>
        {editError !== null && (
          <div role="alert" data-testid="editor-edit-error" className="mb-3 rounded-xl border border-rose-500/30 bg-rose-500/10 px-4 py-3 text-[13px] text-rose-200">{editError}</div>
        )}
        {body}
      </section>
      <AddModDialog open={addOpen} loader={pack.loader || undefined} mcVersion={pack.minecraftVersion || undefined}
        onClose={() => setAddOpen(false)} onAdd={onAdd} alreadyInstalled={installedIds} />
    </div>
  );
}

export function ModRow({ mod, license, onRemove, removing, locked = false }: {
  mod: EditorMod; license: LicenseInfo | null; onRemove?: () => void; removing: boolean;
  /** The folder is held by an install or update: the mod cannot be removed now. */
  locked?: boolean;
}) {
  const style = license ? licenseTierStyle(license.tier) : null;
  return (
    <div data-testid="mod-row" className="flex items-center gap-3 rounded-xl border border-white/5 bg-white/[0.02] px-3 py-2.5">
      <span className={mergeClasses('flex h-7 w-7 shrink-0 items-center justify-center rounded-lg border',
        style ? [style.border, style.background, style.text] : 'border-white/10 bg-white/5 text-ink-100/60')}>
        <PencilLine className="h-3.5 w-3.5" aria-hidden />
      </span>
      <div className="min-w-0 flex-1">
        <div className="truncate text-[13.5px] font-medium text-white">{mod.fileName}</div>
        <div className="text-[11.5px] text-ink-100/50">
          {mod.modrinthProjectId ? `modrinth:${mod.modrinthProjectId}` : 'local file'} · {formatModSize(mod.sizeBytes)}
        </div>
      </div>
      {license ? <LicenseBadge license={license.raw} /> : <span className="text-[12px] text-ink-100/40">—</span>}
      {onRemove && (
        <button type="button" aria-label="Remove mod" disabled={removing || locked} onClick={onRemove} className="icon-button disabled:opacity-40">
          <Trash2 className="h-4 w-4" aria-hidden />
        </button>
      )}
    </div>
  );
}

export function CapabilityCard({ label, body, enabled }: { label: string; body: string; enabled: boolean }) {
  return (
    <div data-testid="capability" data-enabled={enabled} className={mergeClasses('rounded-2xl border border-white/5 bg-white/[0.02] p-4', !enabled && 'opacity-70')}>
      <div className="flex items-center gap-2">
        <span className={mergeClasses('flex h-6 w-6 items-center justify-center rounded-md border',
          enabled ? 'border-ember-500/30 bg-ember-500/15 text-ember-300' : 'border-rose-500/30 bg-rose-500/10 text-rose-300')}>
          {enabled ? <Sparkles className="h-3.5 w-3.5" aria-hidden /> : <Lock className="h-3.5 w-3.5" aria-hidden />}
        </span>
        <span className="text-[13px] font-semibold text-white">{label}</span>
      </div>
      <div className={mergeClasses('mt-2 text-[11px] font-semibold uppercase tracking-wider', enabled ? 'text-emerald-300' : 'text-rose-300')}>
        {enabled ? 'Allowed' : 'Locked'}
      </div>
      <p className="mt-1 text-[12px] text-ink-100/60">{body}</p>
    </div>
  );
}
