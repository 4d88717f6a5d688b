import { useState } from 'react';
import { Activity, ChevronDown, ChevronUp, CircleCheck, Wrench } from 'lucide-react';
import { mergeClasses } from '../../../components/ui/mergeClasses';
import type { Incident } from '../store/serverHealthQuery';
import { timeAgo } from '../../catalogue/lib/format';
import { incidentLabel, incidentSuggestion, prettyJson, severityTone } from '../store/serversLogic';
import { chipTone } from './tones';

export function IncidentRow({ incident, resolved }: { incident: Incident; resolved: boolean }) {
  const [open, setOpen] = useState(false);
  const tone = severityTone(incident.severity);
  const when = resolved && incident.resolvedAt
    ? `Resolved ${timeAgo(incident.resolvedAt)}`
    : `Detected ${timeAgo(incident.detectedAt)}`;
  const suggestion = open ? incidentSuggestion(incident.detail) : null;
  return (
    <li
      data-testid="incident-row"
      data-resolved={resolved}
      className={mergeClasses('rounded-lg border bg-white/[0.02] p-2.5', resolved ? 'border-white/[0.04] opacity-90' : 'border-white/8')}
    >
      <div className="flex items-center gap-2.5">
        <span className={mergeClasses('flex h-7 w-7 shrink-0 items-center justify-center rounded-md border', chipTone[tone])}>
          {resolved ? <CircleCheck className="h-3.5 w-3.5" aria-hidden /> : <Activity className="h-3.5 w-3.5" aria-hidden />}
        </span>
        <div className="min-w-0 flex-1">
          <div data-testid="incident-label" className="truncate text-[13px] font-medium text-white">{incidentLabel(String(incident.type))}</div>
          <div className="text-[11px] text-ink-200">{when}</div>
        </div>
        {incident.autoFixApplied ? (
          <span
            title={`Panel applied: ${incident.autoFixApplied}`}
            className="inline-flex items-center gap-1 rounded-full border border-emerald-500/30 bg-emerald-500/10 px-2 py-0.5 text-[10.5px] font-semibold text-emerald-300"
          >
            <Wrench className="h-3 w-3" aria-hidden />
            Auto-fixed
          </span>
        ) : null}
        <button
          type="button"
          aria-label={open ? 'Collapse' : 'Expand'}
          aria-expanded={open}
          onClick={() => setOpen((o) => !o)}
          className="icon-button"
        >
          {open ? <ChevronUp className="h-4 w-4" aria-hidden /> : <ChevronDown className="h-4 w-4" aria-hidden />}
        </button>
      </div>
      {open && (
        <div data-testid="incident-detail" className="mt-2 rounded-md border border-white/5 bg-black/30 p-2.5 font-mono text-[11px] break-words whitespace-pre-wrap text-ink-100">
          {suggestion !== null && (
            <p className="mb-2">
              <strong>Suggestion:</strong> {suggestion}
            </p>
          )}
          {prettyJson(incident.detail)}
        </div>
      )}
    </li>
  );
}
