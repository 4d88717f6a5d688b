import { useMemo, useState } from 'react';
import { Plus, RefreshCw } from 'lucide-react';
import { openExternal } from '../../../bridge';
import { mergeClasses } from '../../../components/ui/mergeClasses';
import { panelPages, panelUrl, type ServerSummary } from '../../session/api/panelClient';
import { AccountUnknown } from '../../session/components/AccountUnknown';
import { StaleOverview } from '../../session/components/StaleOverview';
import type { FailureFacts } from '../../../lib/remote/failures';
import { SERVER_FILTERS, visibleServers, type ServerFilter } from '../store/serversLogic';
import { HostAnotherServerBanner, HostingOffer, NoMatchingServers } from './HostingOffer';
import { ServerCard } from './ServerCard';

export interface ServersViewProps {
  servers: ServerSummary[];
  query: string;
  refreshing: boolean;
  onRefresh: () => void;
  /** The panel could not be reached for this saved session: the server list is not known. */
  accountUnknown?: boolean;
  /** The time of the panel's last answer while a later refresh failed: the figures are from then. */
  asOf?: string | null;
  /** How that refresh failed. */
  staleCause?: FailureFacts | null;
  onCopiedToast: (title: string, body?: string) => void;
  launcherToken: string | null;
  onRunAgent?: (server: ServerSummary) => void;
}

export function ServersView({
  servers, query, refreshing, onRefresh, accountUnknown = false, asOf = null, staleCause = null, onCopiedToast, launcherToken, onRunAgent,
}: ServersViewProps) {
  const [filter, setFilter] = useState<ServerFilter>('all');
  const shown = useMemo(() => visibleServers(servers, filter, query), [servers, filter, query]);

  return (
    <div data-testid="servers-view" className="flex flex-col gap-5">
      <header className="flex flex-wrap items-end justify-between gap-3">
        <div>
          <div className="text-[10px] font-semibold tracking-[0.28em] text-ember-500 uppercase">Hosted worlds</div>
          <h1 className="font-display text-2xl font-extrabold tracking-tight text-white">Servers</h1>
          <p className="mt-1 max-w-xl text-sm text-ink-100/70">
            {asOf !== null ? `Servers from your Tarnwicking account as of ${asOf}.` : 'Live servers from your Tarnwicking account.'}
            {' '}Filter by status or search by name, version, region or IP.
          </p>
        </div>
        <div className="flex gap-2">
          <button
            type="button"
            onClick={onRefresh}
            disabled={refreshing}
            className="inline-flex items-center gap-2 rounded-lg border border-white/8 bg-white/[0.03] px-3 py-2 text-xs font-medium text-ink-100 hover:text-white disabled:opacity-60"
          >
            <RefreshCw className={mergeClasses('h-3.5 w-3.5', refreshing && 'animate-spin')} aria-hidden />
            {refreshing ? 'Refreshing...' : 'Refresh'}
          </button>
          <button type="button" onClick={() => openExternal(panelUrl(panelPages.hosting))} className="ember-button">
            <Plus className="h-4 w-4" aria-hidden />
            Add server
          </button>
        </div>
      </header>

      {accountUnknown ? (
        <AccountUnknown retrying={refreshing} onRetry={onRefresh} />
      ) : servers.length === 0 ? (
        <HostingOffer />
      ) : (
        <>
          {asOf !== null && <StaleOverview asOf={asOf} cause={staleCause} />}
          <div role="group" aria-label="Status filter" className="flex flex-wrap gap-2">
            {SERVER_FILTERS.map((f) => (
              <button
                key={f.id}
                type="button"
                aria-pressed={filter === f.id}
                onClick={() => setFilter(f.id)}
                className={mergeClasses(
                  'rounded-full border px-3 py-1 text-xs font-medium transition-colors',
                  filter === f.id
                    ? 'border-ember-500/40 bg-ember-500/15 text-ember-200'
                    : 'border-white/8 bg-white/[0.02] text-ink-100 hover:border-white/15 hover:text-white',
                )}
              >
                {f.label}
              </button>
            ))}
          </div>
          {shown.length === 0 && <NoMatchingServers filter={filter} />}
          {shown.map((server, index) => (
            <ServerCard
              key={server.id}
              server={server}
              index={index}
              onCopied={onCopiedToast}
              launcherToken={launcherToken}
              onRunAgent={onRunAgent}
              asOf={asOf}
            />
          ))}
          <HostAnotherServerBanner />
        </>
      )}
    </div>
  );
}
