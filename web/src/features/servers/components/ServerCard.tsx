import { useState, type ComponentType } from 'react';
import { motion } from 'motion/react';
import { Bot, ChevronDown, ChevronUp, Copy, ExternalLink, HardDrive, HeartPulse, MapPin, Users } from 'lucide-react';
import { openExternal } from '../../../bridge';
import { mergeClasses } from '../../../components/ui/mergeClasses';
import { panelPages, panelUrl, type ServerSummary } from '../../session/api/panelClient';
import { useServerHealthQuery } from '../store/serverHealthQuery';
import { SERVER_STATUS, ramText } from '../store/serversLogic';
import { HealthPanel } from './HealthPanel';
import { chipTone, dotTone } from './tones';

export interface ServerCardProps {
  server: ServerSummary;
  index: number;
  onCopied: (title: string, body?: string) => void;
  launcherToken: string | null;
  onRunAgent?: (server: ServerSummary) => void;
  /** The time of the panel's last answer while a later refresh failed: status and players are from then. */
  asOf?: string | null;
}

function ServerStat({ icon: Icon, text, mono }: { icon: ComponentType<{ className?: string }>; text: string; mono?: boolean }) {
  return (
    <div className="flex min-w-0 items-center gap-2 text-[12.5px] text-ink-100">
      <Icon className="h-3.5 w-3.5 shrink-0 text-ink-200" />
      <span className={mergeClasses('truncate', mono && 'font-mono text-xs')}>{text}</span>
    </div>
  );
}

function StatusChip({ status, asOf }: { status: string; asOf: string | null }) {
  const known = SERVER_STATUS[status];
  const tone = known?.tone;
  return (
    <span
      data-testid="server-status"
      title={asOf !== null ? `As of ${asOf}` : undefined}
      className={mergeClasses(
        'inline-flex items-center gap-1.5 rounded-full border px-2.5 py-0.5 text-[11px] font-semibold',
        tone ? chipTone[tone] : 'border-white/10 bg-white/[0.04] text-ink-200',
      )}
    >
      <span className="relative flex h-2 w-2">
        {status === 'online' && asOf === null && <span className="absolute inline-flex h-full w-full animate-ping rounded-full bg-emerald-400 opacity-75" />}
        <span className={mergeClasses('relative inline-flex h-2 w-2 rounded-full', tone ? dotTone[tone] : 'bg-ink-200')} />
      </span>
      {known?.label ?? status}
      {asOf !== null && <span className="font-normal opacity-80">· as of {asOf}</span>}
    </span>
  );
}

const cardButton =
  'inline-flex items-center gap-1.5 rounded-lg border border-white/8 bg-white/[0.03] px-3 py-1.5 text-xs font-medium text-ink-100 transition-colors hover:border-white/15 hover:text-white';

export function ServerCard({ server, index, onCopied, launcherToken, onRunAgent, asOf = null }: ServerCardProps) {
  const [healthOpen, setHealthOpen] = useState(false);
  const health = useServerHealthQuery(launcherToken, server.id, healthOpen);

  const copyIp = () => {
    try {
      void navigator.clipboard?.writeText(server.ip).catch(() => undefined);
    } catch {
      // A refused clipboard changes nothing; the toast still confirms the action.
    }
    onCopied('Copied IP', server.ip);
  };

  return (
    <motion.article
      data-testid="server-card"
      data-server-id={server.id}
      aria-label={server.name}
      className="rounded-2xl border border-white/5 bg-white/[0.015] p-5"
      initial={{ opacity: 0, y: 10 }}
      animate={{ opacity: 1, y: 0 }}
      transition={{ duration: 0.3, delay: 0.05 * index }}
    >
      <div className="flex items-start justify-between gap-3">
        <div className="min-w-0">
          <h3 className="truncate text-base font-semibold text-white">{server.name}</h3>
          <div className="truncate text-xs text-ink-200">
            {server.game} • {server.software} {server.version}
          </div>
        </div>
        <StatusChip status={server.status} asOf={asOf} />
      </div>
      <div className="mt-4 grid grid-cols-2 gap-3 lg:grid-cols-4">
        <ServerStat icon={MapPin} text={server.region} />
        <ServerStat icon={HardDrive} text={ramText(server.ramGb)} />
        <ServerStat icon={Users} text={`${server.playersOnline}/${server.playersMax} players${asOf !== null ? ` as of ${asOf}` : ''}`} />
        <ServerStat icon={Copy} text={server.ip} mono />
      </div>
      <div className="mt-4 flex flex-wrap gap-2">
        <button type="button" onClick={copyIp} className={cardButton}>
          <Copy className="h-3.5 w-3.5" aria-hidden />
          Copy IP
        </button>
        {launcherToken && (
          <button
            type="button"
            aria-expanded={healthOpen}
            onClick={() => setHealthOpen((o) => !o)}
            className={mergeClasses(cardButton, healthOpen && 'border-ember-500/40 bg-ember-500/15 text-ember-200')}
          >
            <HeartPulse className="h-3.5 w-3.5" aria-hidden />
            Health
            {healthOpen ? <ChevronUp className="h-3.5 w-3.5" aria-hidden /> : <ChevronDown className="h-3.5 w-3.5" aria-hidden />}
          </button>
        )}
        {launcherToken && onRunAgent && (
          <button type="button" onClick={() => onRunAgent(server)} className={cardButton}>
            <Bot className="h-3.5 w-3.5" aria-hidden />
            Fix agent
          </button>
        )}
        <button type="button" onClick={() => openExternal(panelUrl(panelPages.server(server.id)))} className={cardButton}>
          <ExternalLink className="h-3.5 w-3.5" aria-hidden />
          Open in panel
        </button>
      </div>
      {healthOpen && <HealthPanel health={health.health} loading={health.loading} error={health.error} onRefresh={() => void health.refresh()} />}
    </motion.article>
  );
}
