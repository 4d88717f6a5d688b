import { motion } from 'motion/react';
import { Download, Inbox, Trash2 } from 'lucide-react';
import { isActive, isFinished, type DownloadJob } from '../store/types';
import { DownloadRow } from './DownloadRow';

export interface DownloadsViewProps {
  jobs: DownloadJob[];
  onCancel: (jobId: string) => void;
  onClearCompleted: () => void;
  onOpen: (slug: string) => void;
  onGoToBrowse: () => void;
  /** Byte figures exist only for simulated installs (the web preview). */
  showSizes: boolean;
}

export function DownloadsView({ jobs, onCancel, onClearCompleted, onOpen, onGoToBrowse, showSizes }: DownloadsViewProps) {
  if (jobs.length === 0) {
    return (
      <motion.div
        initial={{ opacity: 0, y: 12 }}
        animate={{ opacity: 1, y: 0 }}
        transition={{ duration: 0.4 }}
        className="mx-auto mt-10 flex max-w-lg flex-col items-center rounded-2xl border border-white/5 bg-white/[0.02] px-8 py-12 text-center shadow-glass"
      >
        <div className="flex h-14 w-14 items-center justify-center rounded-2xl border border-ember-500/30 bg-ember-500/10 text-ember-300">
          <Inbox className="h-6 w-6" aria-hidden />
        </div>
        <h2 className="mt-5 font-display text-xl font-bold text-white">No downloads yet</h2>
        <p className="mt-2 text-sm text-ink-200">
          Install something from <span className="text-ember-400">Browse</span> — you'll see progress here.
        </p>
        <button type="button" onClick={onGoToBrowse} className="ember-button mt-6">
          <Download className="h-4 w-4" aria-hidden />
          Browse modpacks
        </button>
      </motion.div>
    );
  }
  const active = jobs.filter(isActive);
  const finished = jobs.filter(isFinished);
  return (
    <div className="flex flex-col gap-6">
      <header className="flex items-end justify-between gap-4">
        <div>
          <div className="text-[11px] font-semibold uppercase tracking-[0.24em] text-ember-400">Queue</div>
          <h1 className="font-display text-3xl font-bold text-white">Downloads</h1>
          <p data-testid="downloads-summary" className="mt-1 text-sm text-ink-200">{active.length} active · {finished.length} finished</p>
        </div>
        {finished.length > 0 && (
          <button type="button" onClick={onClearCompleted} className="ember-outline-button gap-2">
            <Trash2 className="h-3.5 w-3.5" aria-hidden />
            Clear finished
          </button>
        )}
      </header>
      <Section title="Active" jobs={active} showSizes={showSizes} onCancel={onCancel} onOpen={onOpen} />
      <Section title="History" jobs={finished} showSizes={showSizes} onCancel={onCancel} onOpen={onOpen} />
    </div>
  );
}

function Section({ title, jobs, showSizes, onCancel, onOpen }: {
  title: string;
  jobs: DownloadJob[];
  showSizes: boolean;
  onCancel: (jobId: string) => void;
  onOpen: (slug: string) => void;
}) {
  if (jobs.length === 0) return null;
  return (
    <section aria-label={title}>
      <h2 className="mb-3 text-[11px] font-semibold uppercase tracking-[0.22em] text-ink-300">{title}</h2>
      <ul className="flex flex-col gap-3">
        {jobs.map((job, i) => (
          <DownloadRow key={job.id} job={job} index={i} showSizes={showSizes} onCancel={onCancel} onOpen={onOpen} />
        ))}
      </ul>
    </section>
  );
}
