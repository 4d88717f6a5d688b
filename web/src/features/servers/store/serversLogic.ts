import type { ServerSummary } from '../../session/api/panelClient';

export const SERVER_FILTERS = [
  { id: 'all', label: 'All' },
  { id: 'online', label: 'Online' },
  { id: 'offline', label: 'Offline' },
  { id: 'provisioning', label: 'Provisioning' },
] as const;
export type ServerFilter = (typeof SERVER_FILTERS)[number]['id'];

export type Tone = 'emerald' | 'rose' | 'amber' | 'sky';

export const SERVER_STATUS: Record<string, { label: string; tone: Tone }> = {
  online: { label: 'Online', tone: 'emerald' },
  offline: { label: 'Offline', tone: 'rose' },
  provisioning: { label: 'Provisioning', tone: 'amber' },
};

export const HEALTH_STATES: Record<string, { label: string; tone: Tone; icon: 'shield-check' | 'triangle-alert' }> = {
  healthy: { label: 'Healthy', tone: 'emerald', icon: 'shield-check' },
  warning: { label: 'Warning', tone: 'amber', icon: 'triangle-alert' },
  critical: { label: 'Critical', tone: 'rose', icon: 'triangle-alert' },
};

export const INCIDENT_LABELS: Record<string, string> = {
  oom_cycle: 'Out of memory',
  crash_report: 'Crash report',
  session_lock_orphan: 'Stale session.lock',
  bare_java_orphan: 'Orphan Java process',
  tick_lag: 'Tick lag',
  ram_pressure: 'RAM pressure',
  memory_creep: 'Memory creep',
  external_unreachable: 'Unreachable',
};

export const RESOLVED_ROWS_SHOWN = 5;

export function incidentLabel(type: string): string {
  return Object.prototype.hasOwnProperty.call(INCIDENT_LABELS, type) ? INCIDENT_LABELS[type] : type;
}

export function severityTone(severity: string): Tone {
  return severity === 'critical' ? 'rose' : severity === 'warning' ? 'amber' : 'sky';
}

/** The servers shown under a filter and a search text, in the panel's order. */
export function visibleServers(servers: readonly ServerSummary[], filter: ServerFilter, query: string): ServerSummary[] {
  const q = query.trim().toLowerCase();
  return servers.filter((s) => {
    if (filter !== 'all' && s.status !== filter) return false;
    if (q === '') return true;
    return [s.name, s.game, s.software, s.version, s.region, s.ip].join(' ').toLowerCase().includes(q);
  });
}

/** "8 GB RAM", "1.5 GB RAM", and below one gigabyte whole megabytes ("768 MB RAM"). */
export function ramText(ramGb: number): string {
  if (ramGb >= 1) return `${Number.isInteger(ramGb) ? String(ramGb) : ramGb.toFixed(1)} GB RAM`;
  return `${Math.floor(ramGb * 1024 + 0.5)} MB RAM`;
}

const isRecord = (v: unknown): v is Record<string, unknown> => v !== null && typeof v === 'object' && !Array.isArray(v);

/** The panel's advice for an incident: the auto-fix's suggestion first, then the detail's own. */
export function incidentSuggestion(detail: unknown): string | null {
  if (!isRecord(detail)) return null;
  const autoFix = detail.autoFix;
  if (isRecord(autoFix) && typeof autoFix.suggestion === 'string') return autoFix.suggestion;
  return typeof detail.suggestion === 'string' ? detail.suggestion : null;
}

/** Free-form JSON as readable text; a missing value prints as null. */
export function prettyJson(value: unknown): string {
  try {
    return JSON.stringify(value === undefined ? null : value, null, 2) ?? 'null';
  } catch {
    return String(value);
  }
}
