import { useState } from 'react';
import { ChevronDown, ChevronUp, Clock, Sparkles, TriangleAlert } from 'lucide-react';
import { mergeClasses } from '../../../components/ui/mergeClasses';
import type { PanelErrorCode } from '../../session/api/panelClient';
import { AGENT_ERROR_EXPLANATIONS, durationText, traceChip, traceDetail, traceSummary, type TraceTone } from '../store/agentLogic';
import type { AgentResult, TraceEntry } from '../store/fixAgentRun';

const toneClasses: Record<TraceTone, string> = {
  sky: 'border-sky-500/30 bg-sky-500/10 text-sky-300',
  emerald: 'border-emerald-500/30 bg-emerald-500/10 text-emerald-300',
  ember: 'border-ember-500/30 bg-ember-500/10 text-ember-300',
  rose: 'border-rose-500/30 bg-rose-500/10 text-rose-300',
};

export function AgentWorking() {
  return (
    <div data-testid="agent-working" className="flex flex-col items-center gap-3 rounded-xl border border-white/8 bg-white/[0.02] p-6 text-center">
      <span className="flex h-12 w-12 animate-pulse items-center justify-center rounded-full border border-ember-500/40 bg-ember-500/15 text-ember-300">
        <Sparkles className="h-5 w-5" aria-hidden />
      </span>
      <div className="text-sm font-semibold text-white">Agent is working…</div>
      <p className="max-w-sm text-xs text-ink-200">
        This is synchronous, hang on. If your goal is large we may hit the iteration cap before finishing.
      </p>
    </div>
  );
}

export function AgentRunError({ code, message }: { code: PanelErrorCode; message: string }) {
  const explanation = AGENT_ERROR_EXPLANATIONS[code];
  return (
    <div data-testid="agent-error" role="alert" className="flex gap-3 rounded-xl border border-rose-500/30 bg-rose-500/10 p-4 text-rose-200">
      <TriangleAlert className="mt-0.5 h-4 w-4 shrink-0" aria-hidden />
      <div className="min-w-0 flex-1">
        <div className="text-sm font-semibold">Run failed ({code})</div>
        {explanation && <p data-testid="agent-error-explanation" className="mt-1 text-[13px] text-rose-100/90">{explanation}</p>}
        <pre data-testid="agent-error-message" className="mt-2 font-mono text-[11.5px] break-words whitespace-pre-wrap text-rose-100">{message}</pre>
      </div>
    </div>
  );
}

export function TraceEntryRow({ entry }: { entry: TraceEntry }) {
  const [open, setOpen] = useState(false);
  const chip = traceChip(entry);
  return (
    <li data-testid="trace-entry" className="rounded-lg border border-white/6 bg-white/[0.02]">
      <button type="button" aria-expanded={open} onClick={() => setOpen((o) => !o)} className="flex w-full items-center gap-2 px-3 py-2 text-left">
        <span className="shrink-0 font-mono text-[11px] text-ink-200">#{String(entry.iteration)}</span>
        <span data-testid="trace-chip" data-tone={chip.tone} className={mergeClasses('shrink-0 rounded-full border px-2 py-0.5 text-[10.5px] font-semibold', toneClasses[chip.tone])}>
          {chip.label}
        </span>
        <span data-testid="trace-summary" className="min-w-0 flex-1 truncate font-mono text-[11.5px] text-ink-100">{traceSummary(entry)}</span>
        {open ? <ChevronUp className="h-4 w-4 shrink-0 text-ink-200" aria-hidden /> : <ChevronDown className="h-4 w-4 shrink-0 text-ink-200" aria-hidden />}
      </button>
      {open && (
        <pre data-testid="trace-detail" className="max-h-60 overflow-auto border-t border-white/5 px-3 py-2 font-mono text-[11px] whitespace-pre-wrap text-ink-100">
          {traceDetail(entry)}
        </pre>
      )}
    </li>
  );
}

export function AgentResultView({ result }: { result: AgentResult }) {
  return (
    <div data-testid="agent-result" className="flex flex-col gap-4">
      <div className="flex flex-wrap items-center gap-3 text-xs">
        <span className="inline-flex items-center gap-1.5 rounded-full border border-emerald-500/30 bg-emerald-500/10 px-2.5 py-0.5 font-semibold text-emerald-300">
          <Sparkles className="h-3.5 w-3.5" aria-hidden />
          Done
        </span>
        <span data-testid="agent-duration" className="inline-flex items-center gap-1.5 text-ink-200">
          <Clock className="h-3.5 w-3.5" aria-hidden />
          {durationText(result.iterations, result.durationSeconds)}
        </span>
        {result.hitBudget && (
          <span className="rounded-full border border-amber-500/30 bg-amber-500/10 px-2.5 py-0.5 font-semibold text-amber-300">Hit budget</span>
        )}
      </div>
      <div>
        <h3 className="mb-1 text-[11px] font-semibold tracking-wider text-ink-200 uppercase">Final summary</h3>
        <p data-testid="agent-final" className="text-[13px] whitespace-pre-wrap text-ink-100">{result.finalText}</p>
      </div>
      <div>
        <h3 className="mb-1.5 text-[11px] font-semibold tracking-wider text-ink-200 uppercase">Trace ({result.trace.length} entries)</h3>
        <ul className="flex flex-col gap-1.5">
          {result.trace.map((entry, i) => <TraceEntryRow key={i} entry={entry} />)}
        </ul>
      </div>
    </div>
  );
}
