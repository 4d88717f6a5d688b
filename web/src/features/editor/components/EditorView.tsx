import { useEffect, useState, type ReactNode } from 'react';
import { FilePlus2, Globe, Info, PencilLine, Sparkles, TriangleAlert } from 'lucide-react';
import { mergeClasses } from '../../../components/ui/mergeClasses';
import { fetchProject, type ProjectDetails } from '../../catalogue/api/modrinthClient';
import { isAbort } from '../../catalogue/api/queries';
import { RemoteImage } from '../../catalogue/components/RemoteImage';
import { classifyLicense, type LicenseInfo } from '../../catalogue/licences/classify';
import { LicenseBadge } from '../../catalogue/licences/LicenseBadge';
import type { ConfirmOptions } from '../../confirm/store/confirm';
import type { DownloadJob, InstalledPack } from '../../library/store/types';
import { installRunning, type NewInstanceLoader } from '../lib/editorModel';
import { NewVanillaDialog } from './NewVanillaDialog';
import { PackEditor, type EditorToast } from './PackEditor';

export interface LicenseProbe {
  loading: boolean;
  project: ProjectDetails | null;
  classified: LicenseInfo | null;
  error: string | null;
}

export interface CreateVanillaInput {
  name: string;
  mcVersion: string;
  loader: NewInstanceLoader;
}

export interface EditorViewProps {
  installed: InstalledPack[];
  /** The library's install jobs: one running for a pack holds its folder against mod edits. */
  downloads?: readonly DownloadJob[];
  onGoToBrowse: () => void;
  onToast: EditorToast;
  confirm: (options: ConfirmOptions) => Promise<boolean>;
  /** Given only in the desktop app. */
  onCreateVanilla?: (input: CreateVanillaInput) => Promise<unknown>;
}

// A slug cannot hold a line break, so this text changes exactly when the list of slugs does.
const slugKey = (packs: readonly InstalledPack[]) => packs.map((p) => p.slug).join('\n');

/** The editor tab: the installed packs with their licences, or the editor of the chosen one. */
export function EditorView({ installed, downloads = [], onGoToBrowse, onToast, confirm, onCreateVanilla }: EditorViewProps) {
  const [probes, setProbes] = useState<ReadonlyMap<string, LicenseProbe>>(new Map());
  const [selected, setSelected] = useState<string | null>(null);
  const [creating, setCreating] = useState(false);
  const [busy, setBusy] = useState(false);

  // Keyed on the slugs, not the list: the library hands a new list on every progress event
  // of any install, and each would otherwise look every pack up again.
  const key = slugKey(installed);
  useEffect(() => {
    const slugs = [...new Set(key === '' ? [] : key.split('\n'))];
    setProbes((m) => {
      const missing = slugs.filter((s) => !m.has(s));
      if (missing.length === 0) return m;
      const next = new Map(m);
      for (const s of missing) next.set(s, { loading: true, project: null, classified: null, error: null });
      return next;
    });
    let stale = false;
    const controller = new AbortController();
    void (async () => {
      for (const slug of slugs) {
        let probe: LicenseProbe;
        try {
          const project = await fetchProject(slug, controller.signal);
          probe = { loading: false, project, classified: project.license ? classifyLicense(project.license) : null, error: null };
        } catch (e) {
          if (stale || isAbort(e)) return;
          const message = e instanceof Error && e.message ? e.message : 'Failed to fetch license';
          probe = { loading: false, project: null, classified: null, error: message };
        }
        if (stale) return;
        setProbes((m) => new Map(m).set(slug, probe));
      }
    })();
    return () => {
      stale = true;
      controller.abort();
    };
  }, [key]);

  const pack = selected ? installed.find((p) => p.id === selected) : undefined;
  if (pack) {
    return (
      <PackEditor pack={pack} probe={probes.get(pack.slug) ?? null} onBack={() => setSelected(null)} onToast={onToast} confirm={confirm}
        installRunning={installRunning(pack, downloads)} />
    );
  }

  const confirmCreate = async (name: string, mcVersion: string, loader: NewInstanceLoader) => {
    if (!onCreateVanilla) return;
    setBusy(true);
    try {
      await onCreateVanilla({ name, mcVersion, loader });
      setCreating(false);
    } finally {
      setBusy(false);
    }
  };

  return (
    <div data-testid="editor-view" className="flex flex-col gap-6">
      <header>
        <div className="text-[10.5px] font-semibold uppercase tracking-[0.16em] text-ember-300/80">Modpack editor</div>
        <h1 className="mt-1 text-3xl font-semibold text-white">Edit your packs</h1>
        <p className="mt-2 max-w-3xl text-[14px] text-ink-100/65">
          Customize an installed pack — swap mods, tweak configs, ship to your server. <span className="font-semibold text-ember-300">Always</span> editable on your own machine; sharing &amp; exporting depend on the pack's license.
        </p>
      </header>
      <LicenseNotice />
      <div className="grid gap-4 md:grid-cols-2 xl:grid-cols-3">
        <EditorActionCard icon={<Sparkles className="h-5 w-5" aria-hidden />} eyebrow="From scratch" title="New vanilla pack"
          body="Start with vanilla Minecraft. Perfect for testing the launch flow before adding mods."
          ctaLabel={onCreateVanilla ? 'Create instance' : 'Desktop app only'} disabled={!onCreateVanilla} onClick={() => setCreating(true)} />
        <EditorActionCard icon={<FilePlus2 className="h-5 w-5" aria-hidden />} eyebrow="Import" title="Open .mrpack from disk"
          body="Drop a Modrinth pack file and edit it without going through Browse." ctaLabel="Coming soon" disabled />
        <EditorActionCard icon={<Globe className="h-5 w-5" aria-hidden />} eyebrow="From Tarnwicking" title="Edit a hosted pack"
          body="Pull the running pack from your server, edit, push back." ctaLabel="Coming soon" disabled />
      </div>
      <section aria-label="Installed packs" className="rounded-2xl border border-white/5 bg-white/[0.02] p-5">
        <div className="flex items-end justify-between gap-4">
          <div>
            <div className="text-[10.5px] font-semibold uppercase tracking-[0.16em] text-ember-300/80">Your library</div>
            <h2 className="mt-1 text-lg font-semibold text-white">Installed packs</h2>
            <p className="text-[13px] text-ink-100/60">Click a pack to inspect its mods + license details before editing.</p>
          </div>
          <span data-testid="editor-count" className="text-[12px] text-ink-100/55">{installed.length} installed</span>
        </div>
        {installed.length === 0 ? (
          <div className="mt-5 flex flex-col items-center gap-3 rounded-xl border border-dashed border-white/10 px-4 py-10 text-center text-[13px] text-ink-100/60">
            <PencilLine className="h-6 w-6" aria-hidden />
            Install a pack from Browse first, then come back here to edit it.
            <button type="button" onClick={onGoToBrowse} className="ember-button">Browse modpacks</button>
          </div>
        ) : (
          <div className="mt-5 grid gap-3 lg:grid-cols-2">
            {installed.map((p) => <EditorPackRow key={p.id} pack={p} probe={probes.get(p.slug)} onOpen={() => setSelected(p.id)} />)}
          </div>
        )}
      </section>
      {creating && <NewVanillaDialog busy={busy} onClose={() => setCreating(false)} onConfirm={(n, v, l) => void confirmCreate(n, v, l)} />}
    </div>
  );
}

export function EditorPackRow({ pack, probe, onOpen }: { pack: InstalledPack; probe?: LicenseProbe; onOpen: () => void }) {
  let right: ReactNode = null;
  if (probe?.loading) right = <span className="text-[12px] text-ink-100/50">Loading…</span>;
  else if (probe?.error) right = <span className="text-[12px] font-semibold text-rose-300">License?</span>;
  else if (probe?.classified) right = <LicenseBadge license={probe.classified.raw} />;
  return (
    <button type="button" data-testid="editor-pack-row" onClick={onOpen}
      className="flex items-center gap-3 rounded-xl border border-white/5 bg-white/[0.02] p-3 text-left transition-colors duration-150 ease-out hover:bg-white/[0.05]">
      <RemoteImage src={pack.iconUrl} alt="" className="h-12 w-12 shrink-0 rounded-lg"
        fallback={<span className="flex h-full w-full items-center justify-center bg-gradient-to-br from-ember-500/40 to-ink-800 text-sm font-semibold text-white">{pack.name.slice(0, 2).toUpperCase()}</span>} />
      <div className="min-w-0 flex-1">
        <div className="truncate text-sm font-semibold text-white">{pack.name}</div>
        <div className="text-[12px] text-ink-100/55">{pack.minecraftVersion || '—'}{pack.loader ? ` · ${pack.loader}` : ''}</div>
      </div>
      {right}
    </button>
  );
}

export interface EditorActionCardProps {
  icon: ReactNode;
  eyebrow: string;
  title: string;
  body: string;
  ctaLabel: string;
  disabled?: boolean;
  onClick?: () => void;
}

export function EditorActionCard({ icon, eyebrow, title, body, ctaLabel, disabled = false, onClick }: EditorActionCardProps) {
  const live = !disabled && !!onClick;
  return (
    <button type="button" data-testid="editor-action" disabled={!live} onClick={live ? onClick : undefined}
      className={mergeClasses('flex flex-col items-start gap-2 rounded-2xl border border-white/5 bg-white/[0.02] p-5 text-left transition-transform duration-150 ease-out',
        !disabled && 'hover:-translate-y-0.5', disabled && 'opacity-75', !live && 'cursor-default')}>
      <span className="flex h-10 w-10 items-center justify-center rounded-xl border border-ember-500/30 bg-ember-500/15 text-ember-300">{icon}</span>
      <span className="text-[10.5px] font-semibold uppercase tracking-[0.16em] text-ember-300/80">{eyebrow}</span>
      <span className="text-base font-semibold text-white">{title}</span>
      <span className="text-[13px] text-ink-100/60">{body}</span>
      <span className="mt-auto inline-flex items-center gap-1.5 rounded-lg border border-white/10 bg-white/5 px-2.5 py-1 text-[12px] font-semibold text-ink-100/80">
        {live ? <Sparkles className="h-3.5 w-3.5" aria-hidden /> : <Info className="h-3.5 w-3.5" aria-hidden />}
        {ctaLabel}
      </span>
    </button>
  );
}

export function LicenseNotice() {
  return (
    <div className="flex items-start gap-3 rounded-2xl border border-amber-500/30 bg-amber-500/10 px-4 py-3 text-[13px] text-amber-100">
      <TriangleAlert className="mt-0.5 h-4 w-4 shrink-0 text-amber-300" aria-hidden />
      <p>
        <b>Heads up:</b> many modpacks ship with All Rights Reserved licenses, and individual mods often forbid redistribution. Editing on your own machine is fine for personal use, but the launcher will block Export &amp; Publish actions when the license forbids derivatives — that protects you from DMCAs and respects the authors.
      </p>
    </div>
  );
}
