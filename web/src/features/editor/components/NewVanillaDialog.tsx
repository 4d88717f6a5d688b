import { useRef, useState } from 'react';
import { Dialog, DialogContent, DialogDescription, DialogTitle, type PanelMotion } from '../../../components/ui/Dialog';
import { mergeClasses } from '../../../components/ui/mergeClasses';
import { easeOut } from '../../../components/ui/overlay';
import { vanillaVersionChoices, type NewInstanceLoader } from '../lib/editorModel';

export interface NewVanillaDialogProps {
  busy: boolean;
  onClose: () => void;
  onConfirm: (name: string, mcVersion: string, loader: NewInstanceLoader) => void;
}

const panelMotion: PanelMotion = {
  initial: { opacity: 0, scale: 0.96, y: 8 },
  animate: { opacity: 1, scale: 1, y: 0 },
  exit: { opacity: 0, scale: 0.96, y: 8 },
  transition: { duration: 0.2, ease: easeOut },
};

const LOADERS: { id: NewInstanceLoader; label: string }[] = [
  { id: 'vanilla', label: 'Vanilla' },
  { id: 'fabric', label: 'Fabric' },
  { id: 'quilt', label: 'Quilt' },
];

/** Name, game version and loader of a new empty instance; the editor view creates it. */
export function NewVanillaDialog({ busy, onClose, onConfirm }: NewVanillaDialogProps) {
  const [name, setName] = useState('');
  const [mcVersion, setMcVersion] = useState<string>(vanillaVersionChoices[0]);
  const [loader, setLoader] = useState<NewInstanceLoader>('vanilla');
  const nameRef = useRef<HTMLInputElement>(null);
  // A running creation cannot be walked away from: its result lands in the library either way.
  const close = () => { if (!busy) onClose(); };
  return (
    <Dialog open onOpenChange={(next) => { if (!next) close(); }}>
      <DialogContent level={60} initialFocus={nameRef} motion={panelMotion} dismissOnBackdrop={!busy} data-testid="new-instance-dialog" className="max-w-md p-6">
        <div className="text-[10.5px] font-semibold uppercase tracking-[0.16em] text-ember-300/80">New vanilla instance</div>
        <DialogTitle className="mt-1 text-lg font-semibold text-white">Create a vanilla Minecraft pack</DialogTitle>
        <DialogDescription className="mt-1 text-[13px] text-ink-100/65">
          A clean instance with no mods — perfect for testing that Java + launch + auth all work before installing mods.
        </DialogDescription>
        <label className="mt-5 block text-[12px] font-semibold text-ink-100/80">
          Pack name (optional)
          <input ref={nameRef} value={name} onChange={(e) => setName(e.target.value)} disabled={busy} placeholder={`Vanilla ${mcVersion}`}
            className="mt-1.5 w-full rounded-lg border border-white/10 bg-white/[0.03] px-3 py-2 text-sm font-normal text-white outline-none placeholder:text-ink-100/35 focus:border-ember-500/40 disabled:opacity-60" />
        </label>
        <label className="mt-4 block text-[12px] font-semibold text-ink-100/80">
          Minecraft version
          <select value={mcVersion} onChange={(e) => setMcVersion(e.target.value)} disabled={busy}
            className="mt-1.5 w-full rounded-lg border border-white/10 bg-ink-900 px-3 py-2 text-sm font-normal text-white outline-none focus:border-ember-500/40 disabled:opacity-60">
            {vanillaVersionChoices.map((v) => <option key={v} value={v}>{v}</option>)}
          </select>
        </label>
        <fieldset className="mt-4">
          <legend className="text-[12px] font-semibold text-ink-100/80">Loader</legend>
          <div className="mt-1.5 grid grid-cols-3 gap-2">
            {LOADERS.map((l) => (
              <button key={l.id} type="button" aria-pressed={loader === l.id} disabled={busy} onClick={() => setLoader(l.id)}
                className={mergeClasses('rounded-lg border px-3 py-2 text-sm font-semibold transition-colors duration-150 ease-out disabled:opacity-60',
                  loader === l.id ? 'border-ember-500/50 bg-ember-500/15 text-ember-200' : 'border-white/10 bg-white/[0.03] text-ink-100/75 hover:bg-white/5')}>
                {l.label}
              </button>
            ))}
          </div>
          <p className="mt-2 text-[11.5px] text-ink-100/50">
            Forge / NeoForge packs come from <span className="text-ember-300">Browse</span> — they need pre-built installers.
          </p>
        </fieldset>
        <p className="mt-4 rounded-lg border border-white/5 bg-white/[0.02] px-3 py-2 text-[11.5px] text-ink-100/55">
          First launch downloads ~120 MB of vanilla client + libraries + assets to a shared cache. Fabric / Quilt add ~3 MB of loader libs on top. Subsequent launches share the same cache.
        </p>
        <div className="mt-6 flex justify-end gap-2">
          <button type="button" onClick={close} disabled={busy}
            className="rounded-lg border border-white/10 px-4 py-2 text-sm text-ink-100 transition-colors duration-150 ease-out hover:bg-white/5 disabled:opacity-60">Cancel</button>
          <button type="button" disabled={busy} onClick={() => onConfirm(name.trim(), mcVersion, loader)} className="ember-button">
            {busy ? 'Creating…' : 'Create instance'}
          </button>
        </div>
      </DialogContent>
    </Dialog>
  );
}
