import { Activity } from 'lucide-react';
import type { ServerSummary } from '../../session/api/panelClient';

const STATUS_WORDS: Record<string, string> = { online: 'Online', provisioning: 'Provisioning', offline: 'Offline' };

/**
 * The active hosted server. With `asOf` set the panel did not answer the last refresh: the card
 * says when its figures are from and claims nothing live (no "Playing on", no pulsing "Live").
 */
export function ActiveServerCard({ server, asOf = null, onClick }: { server: ServerSummary | null; asOf?: string | null; onClick: () => void }) {
  if (!server) return null;
  const lead = asOf !== null ? `As of ${asOf}`
    : server.status === 'online' ? 'Playing on' : server.status === 'provisioning' ? 'Spinning up' : 'Active server';
  return (
    <button
      type="button"
      data-testid="active-server"
      data-stale={asOf !== null ? '' : undefined}
      onClick={onClick}
      className="relative mx-3 block w-[calc(100%-24px)] overflow-hidden rounded-xl border border-white/5 text-left"
    >
      <div aria-hidden className="absolute inset-0 bg-[radial-gradient(circle_at_30%_20%,#1f4d2b,#0b1f12_60%)]" />
      <div aria-hidden className="absolute inset-0 bg-gradient-to-t from-ink-950 via-ink-950/80 to-transparent" />
      <div className="relative flex flex-col gap-1 p-3">
        <span className="text-[10px] uppercase tracking-wider text-ink-200">{lead}</span>
        <span className="truncate text-[13px] font-semibold text-white">{server.name}</span>
        <span className="flex items-center justify-between text-[11px] text-ink-100/80">
          <span>{server.playersOnline} / {server.playersMax} online</span>
          <span className="flex items-center gap-1.5">
            <Activity className="h-3 w-3 text-ink-200" aria-hidden />
            {asOf !== null ? (
              <span className="text-ink-200">{STATUS_WORDS[server.status] ?? server.status}</span>
            ) : server.status === 'online' ? (
              <span className="flex items-center gap-1 text-emerald-300">
                <span className="relative flex h-2 w-2">
                  <span className="absolute inline-flex h-full w-full animate-ping rounded-full bg-emerald-400 opacity-75" />
                  <span className="relative inline-flex h-2 w-2 rounded-full bg-emerald-400" />
                </span>
                Live
              </span>
            ) : server.status === 'provisioning' ? (
              <span className="text-amber-300">Provisioning</span>
            ) : (
              <span className="text-rose-300">Offline</span>
            )}
          </span>
        </span>
      </div>
    </button>
  );
}
