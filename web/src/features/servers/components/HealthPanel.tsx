import { motion } from 'motion/react';
import { LoaderCircle, RefreshCw, ShieldCheck, TriangleAlert } from 'lucide-react';
import { mergeClasses } from '../../../components/ui/mergeClasses';
import type { PanelErrorInfo } from '../../session/api/panelClient';
import type { ServerHealth } from '../store/serverHealthQuery';
import { HEALTH_STATES, RESOLVED_ROWS_SHOWN } from '../store/serversLogic';
import { IncidentRow } from './IncidentRow';
import { chipTone } from './tones';

export interface HealthPanelProps {
  health: ServerHealth | null;
  loading: boolean;
  error: PanelErrorInfo | null;
  onRefresh: () => void;
}

export function HealthPanel({ health, loading, error, onRefresh }: HealthPanelProps) {
  if (error) {
    return (
      <div data-testid="health-panel" data-state="error" className="mt-3 flex items-center gap-2 rounded-xl border border-rose-500/30 bg-rose-500/10 p-3 text-[13px] text-rose-200">
        <TriangleAlert className="h-4 w-4 shrink-0" aria-hidden />
        <span className="min-w-0 flex-1 break-words">{error.message}</span>
        <button type="button" onClick={onRefresh} className="rounded-md border border-rose-500/30 px-2 py-1 text-xs hover:bg-rose-500/20">
          Retry
        </button>
      </div>
    );
  }
  if (loading && !health) {
    return (
      <div data-testid="health-panel" data-state="loading" className="mt-3 flex items-center gap-2 rounded-xl border border-white/8 bg-white/[0.02] p-3 text-[13px] text-ink-200">
        <LoaderCircle className="h-4 w-4 animate-spin" aria-hidden />
        Loading health…
      </div>
    );
  }
  if (!health) return null;

  // A state outside the known three shows its own word in a neutral chip.
  const overall = HEALTH_STATES[health.overall];
  const OverallIcon = overall?.icon === 'shield-check' ? ShieldCheck : TriangleAlert;
  const { active, recentResolved } = health;
  return (
    <motion.div
      data-testid="health-panel"
      data-state="content"
      className="mt-3 flex flex-col gap-3 rounded-xl border border-white/8 bg-white/[0.02] p-3"
      initial={{ opacity: 0, y: -4 }}
      animate={{ opacity: 1, y: 0 }}
      transition={{ duration: 0.25 }}
    >
      <div className="flex items-center justify-between gap-2">
        <span
          data-testid="health-overall"
          className={mergeClasses(
            'inline-flex items-center gap-1.5 rounded-full border px-2.5 py-0.5 text-xs font-semibold',
            overall ? chipTone[overall.tone] : 'border-white/10 bg-white/[0.04] text-ink-200',
          )}
        >
          <OverallIcon className="h-3.5 w-3.5" aria-hidden />
          {overall ? overall.label : health.overall || '—'}
        </span>
        <button
          type="button"
          onClick={onRefresh}
          disabled={loading}
          className="inline-flex items-center gap-1.5 rounded-md border border-white/8 px-2 py-1 text-xs text-ink-100 hover:text-white disabled:opacity-50"
        >
          <RefreshCw className={mergeClasses('h-3 w-3', loading && 'animate-spin')} aria-hidden />
          Refresh
        </button>
      </div>
      {active.length === 0 && recentResolved.length === 0 && (
        <p className="text-[13px] text-ink-200">No incidents on record. The panel watchdogs are keeping an eye out.</p>
      )}
      {active.length > 0 && (
        <div>
          <h4 className="mb-1.5 text-[11px] font-semibold tracking-wider text-ink-200 uppercase">Active ({active.length})</h4>
          <ul className="flex flex-col gap-1.5">
            {active.map((i, n) => <IncidentRow key={i.id ?? n} incident={i} resolved={false} />)}
          </ul>
        </div>
      )}
      {recentResolved.length > 0 && (
        <div>
          <h4 className="mb-1.5 text-[11px] font-semibold tracking-wider text-ink-200 uppercase">Recently resolved ({recentResolved.length})</h4>
          <ul className="flex flex-col gap-1.5">
            {recentResolved.slice(0, RESOLVED_ROWS_SHOWN).map((i, n) => <IncidentRow key={i.id ?? n} incident={i} resolved />)}
          </ul>
        </div>
      )}
    </motion.div>
  );
}
