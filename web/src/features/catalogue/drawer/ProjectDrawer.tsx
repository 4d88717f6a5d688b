import { useRef, useState, type ReactNode } from 'react';
import {
  CalendarClock, Download, ExternalLink, GitBranch, Heart, MessageCircle, Tag, X,
} from 'lucide-react';
import { openExternal } from '../../../bridge';
import { MODRINTH_SITE_BASE } from '../../../config';
import { Dialog, DialogContent, DialogTitle } from '../../../components/ui/Dialog';
import { mergeClasses } from '../../../components/ui/mergeClasses';
import type { ProjectDetails, ProjectVersion } from '../api/modrinthClient';
import { useProjectQuery } from '../api/queries';
import { ErrorBox } from '../components/ErrorBox';
import { IDLE, InstallButton, type InstallStatus } from '../components/InstallButton';
import { RemoteImage } from '../components/RemoteImage';
import { formatBytes, formatCount, timeAgo } from '../lib/format';
import { webUrl } from '../lib/links';
import { ABOUT_PREVIEW_UNITS, cutText, stripMarkdown } from '../lib/markdown';
import { LicensePanel } from '../licences/LicensePanel';
import { categoryLabel, drawerPackRecord, versionFile, type PackRecord } from './packRecord';

export interface ProjectDrawerProps {
  slug: string | null;
  onClose: () => void;
  onInstall?: (pack: PackRecord) => void;
  installStatus?: InstallStatus;
  authorHint?: string;
}

const GALLERY_LIMIT = 8;
const VERSION_ROWS = 6;
/** The title once the project's request has failed; the error box below says why. */
const PROJECT_UNAVAILABLE = 'Project unavailable';

/** One mod-platform project in a panel over the right side of the window. */
export function ProjectDrawer({ slug, onClose, onInstall, installStatus = IDLE, authorHint = '' }: ProjectDrawerProps) {
  const { project, versions, versionTotal, loading, error } = useProjectQuery(slug);
  // While the panel slides out the project is already dropped; it leaves showing what it showed.
  const shown = useRef<{ title: string; body: ReactNode }>({ title: 'Loading...', body: null });
  if (slug !== null) {
    shown.current = {
      title: project ? project.title : error ? PROJECT_UNAVAILABLE : 'Loading...',
      body: error ? (
        <ErrorBox message={error} />
      ) : project ? (
        <ProjectBody
          key={project.id || project.slug}
          project={project}
          versions={versions}
          versionTotal={versionTotal}
          onInstall={onInstall ? () => onInstall(drawerPackRecord(project, versions, authorHint)) : undefined}
          installStatus={installStatus}
        />
      ) : loading ? (
        <Placeholders />
      ) : null,
    };
  }
  const { title, body } = shown.current;
  return (
    <Dialog open={slug !== null} onOpenChange={(open) => { if (!open) onClose(); }}>
      <DialogContent
        level={{ backdrop: 40, panel: 50 }}
        placement="right"
        data-testid="project-drawer"
        backdropTestId="project-drawer-backdrop"
        backdropClassName="bg-black/60 backdrop-blur-sm"
        motion={{
          initial: { x: '100%' },
          animate: { x: 0 },
          exit: { x: '100%' },
          transition: { type: 'spring', stiffness: 320, damping: 36 },
        }}
        className="flex max-w-[42rem] flex-col bg-ink-900/90"
      >
        <header className="flex items-center gap-3 border-b border-white/5 px-6 py-4">
          <div className="min-w-0 flex-1">
            <div className="text-[10px] font-semibold uppercase tracking-[0.28em] text-ember-500">Modrinth project</div>
            <DialogTitle className="truncate font-display text-lg font-extrabold tracking-tight text-white">
              {title}
            </DialogTitle>
          </div>
          <button
            type="button"
            onClick={() => slug && openExternal(`${MODRINTH_SITE_BASE}/modpack/${encodeURIComponent(slug)}`)}
            className="inline-flex items-center gap-1.5 rounded-lg border border-white/10 px-3 py-1.5 text-[12px] font-medium text-ink-100 hover:border-ember-500/40 hover:text-white"
          >
            Modrinth <ExternalLink className="h-3.5 w-3.5" aria-hidden />
          </button>
          <button type="button" aria-label="Close" onClick={onClose} className="icon-button">
            <X className="h-4 w-4" aria-hidden />
          </button>
        </header>
        <div data-testid="project-drawer-body" className="scrollbar-ember flex-1 overflow-y-auto px-6 py-6">
          {body}
        </div>
      </DialogContent>
    </Dialog>
  );
}

function Placeholders() {
  const block = 'animate-pulse rounded-xl bg-white/[0.05]';
  return (
    <div data-testid="drawer-placeholders" className="flex flex-col gap-6">
      <div className="flex gap-4">
        <div className={mergeClasses(block, 'h-20 w-20 shrink-0')} />
        <div className="flex flex-1 flex-col gap-2">
          <div className={mergeClasses(block, 'h-5 w-2/3')} />
          <div className={mergeClasses(block, 'h-3 w-full')} />
          <div className={mergeClasses(block, 'h-3 w-5/6')} />
        </div>
      </div>
      <div className="grid grid-cols-2 gap-3 md:grid-cols-4">
        {Array.from({ length: 4 }, (_, i) => <div key={i} className={mergeClasses(block, 'h-16')} />)}
      </div>
      <div className="flex gap-3">
        {Array.from({ length: 4 }, (_, i) => <div key={i} className={mergeClasses(block, 'h-32 w-48 shrink-0')} />)}
      </div>
      <div className="flex flex-col gap-2">
        {Array.from({ length: 3 }, (_, i) => <div key={i} className={mergeClasses(block, 'h-3 w-full')} />)}
      </div>
    </div>
  );
}

function Section({ title, aside, children }: { title: string; aside?: ReactNode; children: ReactNode }) {
  return (
    <section className="flex flex-col gap-3">
      <div className="flex items-baseline justify-between">
        <h3 className="text-[13px] font-semibold uppercase tracking-wider text-ink-100">{title}</h3>
        {aside}
      </div>
      {children}
    </section>
  );
}

interface BodyProps {
  project: ProjectDetails;
  versions: ProjectVersion[];
  versionTotal: number;
  onInstall?: () => void;
  installStatus: InstallStatus;
}

function ProjectBody({ project, versions, versionTotal, onInstall, installStatus }: BodyProps) {
  const initials = (
    <span className="absolute inset-0 flex items-center justify-center bg-gradient-to-br from-ember-400/70 to-ember-700/60 font-display text-2xl font-extrabold text-white">
      {Array.from(project.title).slice(0, 2).join('').toUpperCase()}
    </span>
  );
  const figures: [string, string, ReactNode][] = [
    ['Downloads', formatCount(project.downloads), <Download key="d" className="h-3.5 w-3.5" aria-hidden />],
    ['Followers', formatCount(project.followers), <Heart key="f" className="h-3.5 w-3.5" aria-hidden />],
    ['Updated', timeAgo(project.updated), <CalendarClock key="u" className="h-3.5 w-3.5" aria-hidden />],
    ['Loader', project.loaders[0] ?? '—', <Tag key="l" className="h-3.5 w-3.5" aria-hidden />],
  ];
  const links = ([
    ['Source', project.source_url, GitBranch],
    ['Wiki', project.wiki_url, ExternalLink],
    ['Discord', project.discord_url, MessageCircle],
    ['Issues', project.issues_url, ExternalLink],
  ] as const).map(([label, url, Icon]) => ({ label, url: webUrl(url), Icon })).filter((l) => l.url !== null);
  const gallery = project.gallery.slice(0, GALLERY_LIMIT).map((g) => ({ ...g, url: webUrl(g.url) })).filter((g) => g.url !== null);

  return (
    <div className="flex flex-col gap-6">
      <div className="flex gap-4">
        <RemoteImage src={project.icon_url} alt="" fallback={initials} className="h-20 w-20 shrink-0 rounded-2xl border border-white/10" />
        <div className="min-w-0">
          <h2 className="font-display text-xl font-extrabold tracking-tight text-white">{project.title}</h2>
          <p className="whitespace-pre-line text-[13px] text-ink-100/75">{project.description}</p>
        </div>
      </div>

      {onInstall && <div><InstallButton size="md" label="Install pack" status={installStatus} onInstall={onInstall} /></div>}

      <div className="grid grid-cols-2 gap-3 md:grid-cols-4">
        {figures.map(([label, value, icon]) => (
          <div key={label} data-testid="drawer-figure" className="rounded-xl border border-white/5 bg-white/[0.02] px-3 py-2.5">
            <div className="flex items-center gap-1.5 text-[10px] font-semibold uppercase tracking-wider text-ink-200">{icon}{label}</div>
            <div className="truncate font-mono text-[13px] text-white">{value}</div>
          </div>
        ))}
      </div>

      <LicensePanel license={project.license ?? null} />

      {project.categories.length > 0 && (
        <div className="flex flex-wrap gap-1.5">
          {project.categories.map((c) => (
            <span key={c} className="rounded-full border border-white/10 bg-white/[0.03] px-2.5 py-0.5 text-[11.5px] text-ink-100">{categoryLabel(c)}</span>
          ))}
        </div>
      )}

      {gallery.length > 0 && (
        <div data-testid="drawer-gallery" className="scrollbar-ember -mx-1 flex gap-3 overflow-x-auto px-1 pb-2">
          {gallery.map((g, i) => (
            <a
              key={i}
              href={g.url as string}
              target="_blank"
              rel="noopener noreferrer"
              onClick={(e) => {
                e.preventDefault();
                openExternal(g.url as string);
              }}
              className="block shrink-0 overflow-hidden rounded-xl border border-white/10 transition-transform hover:scale-[1.02]"
            >
              <RemoteImage
                src={g.url}
                alt={g.title ?? ''}
                fallback={<span className="absolute inset-0 bg-white/[0.04]" />}
                className="h-32 w-48"
              />
            </a>
          ))}
        </div>
      )}

      <About text={stripMarkdown(project.body !== '' ? project.body : project.description)} />

      {versions.length > 0 && (
        <Section title="Recent versions" aside={<span className="text-[12px] text-ink-200">{Math.max(versionTotal, versions.length)} total</span>}>
          <ul className="divide-y divide-white/5 rounded-xl border border-white/5">
            {versions.slice(0, VERSION_ROWS).map((v, i) => <VersionRow key={v.id || i} version={v} />)}
          </ul>
        </Section>
      )}

      {links.length > 0 && (
        <Section title="Links">
          <div className="flex flex-wrap gap-2">
            {links.map(({ label, url, Icon }) => (
              <button
                key={label}
                type="button"
                onClick={() => openExternal(url as string)}
                className="inline-flex items-center gap-1.5 rounded-lg border border-white/10 px-3 py-1.5 text-[12px] text-ink-100 hover:border-ember-500/40 hover:text-white"
              >
                <Icon className="h-3.5 w-3.5" aria-hidden />{label}
              </button>
            ))}
          </div>
        </Section>
      )}
    </div>
  );
}

function About({ text }: { text: string }) {
  const [expanded, setExpanded] = useState(false);
  const long = text.length > ABOUT_PREVIEW_UNITS;
  return (
    <Section title="About">
      {/* Remote text, shown as text: line breaks stay, runs of blanks collapse. */}
      <p data-testid="drawer-about" className="whitespace-pre-line break-words text-[13px] leading-relaxed text-ink-100/80">
        {long && !expanded ? `${cutText(text)}…` : text}
      </p>
      {long && (
        <button type="button" onClick={() => setExpanded((e) => !e)} className="self-start text-[12px] font-semibold text-ember-400 hover:text-ember-200">
          {expanded ? 'Show less' : 'Show more'}
        </button>
      )}
    </Section>
  );
}

const TYPE_PILL: Record<string, string> = {
  release: 'border-emerald-500/30 bg-emerald-500/10 text-emerald-300',
  beta: 'border-sky-500/30 bg-sky-500/10 text-sky-300',
  alpha: 'border-amber-500/30 bg-amber-500/10 text-amber-300',
};

function VersionRow({ version }: { version: ProjectVersion }) {
  const file = versionFile(version);
  const fileUrl = file ? webUrl(file.url) : null;
  const pill = Object.hasOwn(TYPE_PILL, version.version_type) ? TYPE_PILL[version.version_type] : 'border-white/10 text-ink-100';
  return (
    <li data-testid="version-row" className="flex items-center gap-3 px-4 py-3">
      <div className="min-w-0 flex-1">
        <div className="flex items-center gap-2">
          <span className="truncate text-[13px] font-bold text-white">{version.version_number}</span>
          <span className={mergeClasses('rounded-full border px-2 py-px text-[10px] font-semibold uppercase', pill)}>{version.version_type}</span>
        </div>
        <div className="flex flex-wrap items-center gap-x-3 text-[11.5px] text-ink-200">
          <span className="flex items-center gap-1"><GitBranch className="h-3 w-3" aria-hidden />{version.loaders.length > 0 ? version.loaders.join(', ') : '—'}</span>
          <span>{version.game_versions.slice(-2).join(', ')}</span>
          <span>{timeAgo(version.date_published)}</span>
          {file && <span>{formatBytes(file.size)}</span>}
        </div>
      </div>
      {fileUrl && (
        <button
          type="button"
          onClick={() => openExternal(fileUrl)}
          className="inline-flex items-center gap-1 rounded-md border border-ember-500/50 px-2.5 py-1 text-[11px] font-semibold uppercase text-ember-400 hover:bg-ember-500/10 hover:text-ember-200"
        >
          <Download className="h-3 w-3" aria-hidden />Get
        </button>
      )}
    </li>
  );
}
