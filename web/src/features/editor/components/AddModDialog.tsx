import { useEffect, useRef, useState, type MouseEvent } from 'react';
import { Check, Download, Heart, LoaderCircle, Plus, Search, X } from 'lucide-react';
import { Dialog, DialogContent, DialogTitle, type PanelMotion } from '../../../components/ui/Dialog';
import { easeOut } from '../../../components/ui/overlay';
import { errorText } from '../../../bridge';
import type { SearchHit } from '../../catalogue/api/modrinthClient';
import { RemoteImage } from '../../catalogue/components/RemoteImage';
import { LicenseBadge } from '../../catalogue/licences/LicenseBadge';
import { formatCount, packInitials } from '../../catalogue/lib/format';
import { modRowState, useModSearchQuery, type ModRowState } from '../lib/modSearch';

export interface AddModDialogProps {
  open: boolean;
  loader?: string;
  mcVersion?: string;
  onClose: () => void;
  onAdd: (hit: SearchHit) => Promise<unknown>;
  alreadyInstalled?: ReadonlySet<string>;
}

const EMPTY: ReadonlySet<string> = new Set();
const DEBOUNCE_MS = 250;

const panelMotion: PanelMotion = {
  initial: { opacity: 0, scale: 0.96, y: 12 },
  animate: { opacity: 1, scale: 1, y: 0 },
  exit: { opacity: 0, scale: 0.96, y: 12 },
  transition: { duration: 0.22, ease: easeOut },
};

/** Searches the mod platform for mods that fit the pack and hands the chosen one to `onAdd`. */
export function AddModDialog({ open, loader, mcVersion, onClose, onAdd, alreadyInstalled = EMPTY }: AddModDialogProps) {
  const [text, setText] = useState('');
  const [debounced, setDebounced] = useState('');
  const [adding, setAdding] = useState<string | null>(null);
  const [added, setAdded] = useState<ReadonlySet<string>>(EMPTY);
  const [addError, setAddError] = useState<string | null>(null);
  const inputRef = useRef<HTMLInputElement>(null);

  useEffect(() => {
    const t = setTimeout(() => setDebounced(text), DEBOUNCE_MS);
    return () => clearTimeout(t);
  }, [text]);

  // A closed dialog forgets everything, so reopening starts a fresh, empty search.
  useEffect(() => {
    if (open) return;
    setText('');
    setDebounced('');
    setAdding(null);
    setAdded(EMPTY);
    setAddError(null);
  }, [open]);

  const search = useModSearchQuery({ query: debounced, loader, mcVersion, enabled: open });

  const add = async (hit: SearchHit) => {
    setAddError(null);
    setAdding(hit.project_id);
    try {
      await onAdd(hit);
      setAdded((s) => new Set(s).add(hit.project_id));
    } catch (e) {
      setAddError(errorText(e));
    } finally {
      setAdding(null);
    }
  };

  const title = `${loader ? `Mods for ${loader}` : 'All mods'}${mcVersion ? ` · ${mcVersion}` : ''}`;

  return (
    <Dialog open={open} onOpenChange={(next) => { if (!next) onClose(); }}>
      <DialogContent level={55} initialFocus={inputRef} motion={panelMotion} data-testid="add-mod-dialog"
        className="flex max-w-3xl flex-col overflow-hidden bg-ink-900/90 backdrop-blur-xl">
        <header className="flex items-start gap-3 border-b border-white/5 px-6 py-5">
          <span className="flex h-10 w-10 shrink-0 items-center justify-center rounded-xl border border-ember-500/30 bg-ember-500/15 text-ember-300">
            <Plus className="h-5 w-5" aria-hidden />
          </span>
          <div className="min-w-0 flex-1">
            <div className="text-[10.5px] font-semibold uppercase tracking-[0.16em] text-ember-300/80">Add a mod</div>
            <DialogTitle className="truncate text-lg font-semibold text-white">{title}</DialogTitle>
          </div>
          <button type="button" aria-label="Close" onClick={onClose} className="icon-button">
            <X className="h-4 w-4" aria-hidden />
          </button>
        </header>
        <div className="px-6 pt-4">
          <label className="flex items-center gap-2 rounded-xl border border-white/10 bg-white/[0.03] px-3 py-2.5 focus-within:border-ember-500/40">
            <Search className="h-4 w-4 text-ink-100/50" aria-hidden />
            <input ref={inputRef} type="search" value={text} onChange={(e) => setText(e.target.value)} placeholder="Search Modrinth mods"
              aria-label="Search Modrinth mods" className="w-full bg-transparent text-sm text-white outline-none placeholder:text-ink-100/40" />
          </label>
          {(loader || mcVersion) && (
            <p data-testid="filtered-to" className="mt-2 text-[12px] text-ink-100/60">
              Filtered to{' '}
              {loader && <span className="text-ember-300">{loader}</span>}
              {loader && mcVersion && ' · '}
              {mcVersion && <>MC <span className="text-ember-300">{mcVersion}</span></>}
            </p>
          )}
          {addError && (
            <div role="alert" data-testid="add-error" className="mt-3 rounded-xl border border-rose-500/30 bg-rose-500/10 px-3 py-2 text-[12.5px] text-rose-200">
              {addError}
            </div>
          )}
        </div>
        <div data-testid="mod-results" className="scrollbar-ember mt-3 flex max-h-[55vh] flex-col gap-2 overflow-y-auto px-6 pb-4">
          {search.error && (
            <div role="alert" className="rounded-xl border border-rose-500/30 bg-rose-500/10 px-3 py-2 text-[12.5px] text-rose-200">{search.error}</div>
          )}
          {search.loading
            ? Array.from({ length: 6 }, (_, i) => <ModResultSkeleton key={i} />)
            : search.hits.map((hit) => (
              <ModSearchRow key={hit.project_id} hit={hit} state={modRowState(hit.project_id, added, alreadyInstalled, adding)} onAdd={() => void add(hit)} />
            ))}
          {!search.loading && search.hits.length === 0 && (
            <div className="flex flex-col items-center gap-2 rounded-xl border border-dashed border-white/10 px-4 py-10 text-[13px] text-ink-100/55">
              <Search className="h-5 w-5" aria-hidden />
              No mods matched. Try a different query.
            </div>
          )}
        </div>
        <footer className="border-t border-white/5 px-6 py-3 text-[11.5px] text-ink-100/50">
          The launcher only picks versions compatible with this pack's loader + Minecraft version. Mods with restrictive licenses can still be added locally; sharing remains gated.
        </footer>
      </DialogContent>
    </Dialog>
  );
}

export function ModSearchRow({ hit, state, onAdd }: { hit: SearchHit; state: ModRowState; onAdd: () => void }) {
  return (
    <div data-testid="mod-result" data-state={state} className="flex items-center gap-3 rounded-xl border border-white/5 bg-white/[0.02] p-3">
      <RemoteImage src={hit.icon_url} alt="" className="h-12 w-12 shrink-0 rounded-lg"
        fallback={<span className="flex h-full w-full items-center justify-center bg-gradient-to-br from-ember-500/40 to-ink-800 text-sm font-semibold text-white">{packInitials(hit.title)}</span>} />
      <div className="min-w-0 flex-1">
        <div className="flex items-center gap-2">
          <span className="truncate text-sm font-semibold text-white">{hit.title}</span>
          {hit.license && <LicenseBadge license={hit.license} />}
        </div>
        <div className="text-[12px] text-ink-100/60">by <span className="text-ember-300">{hit.author}</span></div>
        <p className="line-clamp-1 text-[12px] text-ink-100/55">{hit.description}</p>
        <div className="mt-1 flex items-center gap-3 text-[11px] text-ink-100/50">
          <span className="inline-flex items-center gap-1"><Download className="h-3 w-3" aria-hidden />{formatCount(hit.downloads)}</span>
          <span className="inline-flex items-center gap-1"><Heart className="h-3 w-3" aria-hidden />{formatCount(hit.follows)}</span>
        </div>
      </div>
      <AddModAction state={state} onAdd={onAdd} />
    </div>
  );
}

const chip = 'inline-flex items-center gap-1.5 rounded-lg border px-2.5 py-1.5 text-[12px] font-semibold';

export function AddModAction({ state, onAdd }: { state: ModRowState; onAdd: () => void }) {
  if (state === 'installed') {
    return <span className={`${chip} border-white/10 bg-white/5 text-ink-100/70`}><Check className="h-3.5 w-3.5" aria-hidden />In pack</span>;
  }
  if (state === 'added') {
    return <span className={`${chip} border-emerald-500/30 bg-emerald-500/10 text-emerald-300`}><Check className="h-3.5 w-3.5" aria-hidden />Added</span>;
  }
  if (state === 'adding') {
    return <span className={`${chip} border-ember-500/30 bg-ember-500/10 text-ember-300`}><LoaderCircle className="h-3.5 w-3.5 animate-spin" aria-hidden />Adding</span>;
  }
  return (
    <button type="button" onClick={(e: MouseEvent) => { e.stopPropagation(); onAdd(); }} className="ember-button px-3 py-1.5 text-[12px]">
      <Plus className="h-3.5 w-3.5" aria-hidden />Add
    </button>
  );
}

export function ModResultSkeleton() {
  return (
    <div data-testid="mod-skeleton" aria-hidden className="flex animate-pulse items-center gap-3 rounded-xl border border-white/5 bg-white/[0.02] p-3">
      <div className="h-12 w-12 shrink-0 rounded-lg bg-white/10" />
      <div className="flex min-w-0 flex-1 flex-col gap-2">
        <div className="h-3 w-2/3 rounded bg-white/10" />
        <div className="h-2.5 w-1/3 rounded bg-white/10" />
        <div className="h-2.5 w-5/6 rounded bg-white/10" />
      </div>
      <div className="h-7 w-16 rounded-lg bg-white/10" />
    </div>
  );
}
