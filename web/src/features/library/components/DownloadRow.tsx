import { useState } from 'react';
import { motion } from 'motion/react';
import { Check, Download, FolderOpen, Pause, Trash2, TriangleAlert, X, type LucideIcon } from 'lucide-react';
import { folderFailure, openFolder } from '../../../bridge';
import { RemoteImage } from '../../../components/ui/RemoteImage';
import { mergeClasses } from '../../../components/ui/mergeClasses';
import { formatBytes, nameInitials, timeAgo } from '../format';
import { isActive, type DownloadJob, type JobState } from '../store/types';

const STATE_CHIP: Record<JobState, { label: string; icon: LucideIcon; className: string; pulse?: boolean }> = {
  queued: { label: 'Queued', icon: Pause, className: 'border-amber-400/30 bg-amber-400/10 text-amber-200' },
  downloading: { label: 'Downloading', icon: Download, className: 'border-sky-400/30 bg-sky-400/10 text-sky-200', pulse: true },
  done: { label: 'Installed', icon: Check, className: 'border-emerald-400/30 bg-emerald-400/10 text-emerald-200' },
  error: { label: 'Failed', icon: TriangleAlert, className: 'border-rose-400/30 bg-rose-400/10 text-rose-200' },
};

/** The row's small second line: the step (or the simulated bytes), then when or why. */
export function jobDetail(job: DownloadJob, showSizes: boolean, now = Date.now()): string {
  // A failed row reads its reason alone, whole, in its own line below; the last step it
  // reached is not what it is doing now.
  if (job.state === 'error') return job.error ?? 'failed';
  let what = job.phaseLabel ?? '';
  if (job.phaseLabel === undefined && showSizes) {
    what = `${formatBytes(Math.round(job.totalBytes * job.progress))} / ${formatBytes(job.totalBytes)}`;
  }
  let when: string;
  if (job.state === 'done' && job.finishedAt) when = `done ${timeAgo(job.finishedAt, now)}`;
  else when = `started ${timeAgo(job.startedAt, now)}`;
  return what === '' ? when : `${what} · ${when}`;
}

export interface DownloadRowProps {
  job: DownloadJob;
  index: number;
  /** Only simulated installs have byte sizes; a real install shows none rather than made-up ones. */
  showSizes: boolean;
  onCancel: (jobId: string) => void;
  onOpen: (slug: string) => void;
}

export function DownloadRow({ job, index, showSizes, onCancel, onOpen }: DownloadRowProps) {
  const chip = STATE_CHIP[job.state];
  const ChipIcon = chip.icon;
  const active = isActive(job);
  const width = Math.round(job.progress * 100);
  return (
    <motion.li
      data-testid="download-row"
      data-job={job.id}
      data-state={job.state}
      initial={{ opacity: 0, y: 8 }}
      animate={{ opacity: 1, y: 0 }}
      transition={{ duration: 0.28, delay: index * 0.04 }}
      className="rounded-xl border border-white/5 bg-white/[0.02] p-4 shadow-glass"
    >
      <div className="flex items-center gap-4">
        <RemoteImage src={job.iconUrl} alt="" imgClassName="object-cover"
          className="h-12 w-12 rounded-lg border border-white/10 bg-ink-800"
          fallback={<span className="flex h-full w-full items-center justify-center font-display text-sm font-bold text-ember-300">{nameInitials(job.name)}</span>} />
        <div className="min-w-0 flex-1">
          <div className="flex items-center gap-2">
            <button
              type="button"
              onClick={() => onOpen(job.slug)}
              className="truncate text-left text-sm font-semibold text-white transition-colors hover:text-ember-300"
            >
              {job.name}
            </button>
            <span className={mergeClasses('inline-flex shrink-0 items-center gap-1 rounded-full border px-2 py-0.5 text-[10px] font-semibold', chip.className)}>
              <ChipIcon className={mergeClasses('h-3 w-3', chip.pulse && 'animate-pulse')} aria-hidden />
              {chip.label}
            </span>
          </div>
          {job.state === 'error' ? (
            <div data-testid="download-detail" className="mt-0.5 select-text whitespace-pre-wrap break-words text-[11px] text-rose-200">
              {jobDetail(job, showSizes)}
            </div>
          ) : (
            <div data-testid="download-detail" className="mt-0.5 truncate text-[11px] text-ink-200">{jobDetail(job, showSizes)}</div>
          )}
          {job.keptAside !== undefined && job.backupPath !== undefined && <KeptFiles count={job.keptAside} folder={job.backupPath} />}
        </div>
        {active ? (
          <button type="button" aria-label="Cancel" title="Cancel" onClick={() => onCancel(job.id)}
            className="icon-button hover:border-rose-400/40 hover:bg-rose-500/10 hover:text-rose-200">
            <X className="h-4 w-4" aria-hidden />
          </button>
        ) : (
          <button type="button" aria-label="Remove" title="Remove" onClick={() => onCancel(job.id)} className="icon-button">
            <Trash2 className="h-4 w-4" aria-hidden />
          </button>
        )}
      </div>
      <div className="mt-3 h-1.5 overflow-hidden rounded-full bg-white/5">
        <div
          data-testid="download-bar"
          className={mergeClasses(
            'h-full rounded-full transition-[width] duration-200',
            job.state === 'error' ? 'bg-rose-500' : job.state === 'done' ? 'bg-emerald-500'
              : 'bg-gradient-to-r from-ember-600 to-ember-400 shadow-[0_0_12px_rgba(255,107,0,0.55)]',
          )}
          style={{ width: `${width}%` }}
        />
      </div>
    </motion.li>
  );
}

/** The text that tells where an update moved the files the user had changed. */
export function keptFilesText(count: number): string {
  return count === 1 ? '1 file you changed was kept aside in' : `${count} files you changed were kept aside in`;
}

function KeptFiles({ count, folder }: { count: number; folder: string }) {
  const [failure, setFailure] = useState<string | null>(null);
  return (
    <div data-testid="download-kept" className="mt-1.5 flex flex-wrap items-center gap-x-2 gap-y-1 text-[11px] text-amber-100">
      <span>{keptFilesText(count)}</span>
      <span data-testid="download-kept-folder" className="select-text break-all font-mono text-ink-100">{folder}</span>
      <button type="button" onClick={() => void openFolder(folder).then(setFailure)}
        className="inline-flex items-center gap-1 rounded-md border border-white/10 px-2 py-0.5 font-semibold text-white hover:border-ember-500/40 hover:text-ember-300">
        <FolderOpen className="h-3 w-3" aria-hidden />
        Open folder
      </button>
      {failure !== null && <FolderFailureNote text={failure} folder={folder} />}
    </div>
  );
}

/** Why the folder did not open, in one sentence, with the folder's path selectable below it. */
function FolderFailureNote({ text, folder }: { text: string; folder: string }) {
  const { sentence, path } = folderFailure(text, folder);
  return (
    <div role="alert" data-testid="folder-failure" className="basis-full text-rose-200">
      <div data-testid="folder-failure-sentence">{sentence}</div>
      <div data-testid="folder-failure-path" className="select-text break-all font-mono text-ink-100">{path}</div>
    </div>
  );
}
