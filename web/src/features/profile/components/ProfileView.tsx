import { motion } from 'motion/react';
import { CalendarDays, CreditCard, ExternalLink, LayoutDashboard, LogOut, Pickaxe, RefreshCw, Server, UserRound } from 'lucide-react';
import { useState, type ReactNode } from 'react';
import { openExternal, type McProfile } from '../../../bridge';
import { mergeClasses } from '../../../components/ui/mergeClasses';
import type { PanelSession } from '../../preferences/store/storedSession';
import { panelPages, panelUrl, type ServerSummary, type Subscription } from '../../session/api/panelClient';
import { AccountUnknown } from '../../session/components/AccountUnknown';
import { StaleOverview } from '../../session/components/StaleOverview';
import type { FailureFacts } from '../../../lib/remote/failures';
import {
  SUBSCRIPTION_LABELS, fleetCounts, linkedText, priceText, profileAvatarUrl, renewalText,
} from '../store/profileLogic';

export interface ProfileViewProps {
  session: PanelSession;
  source: 'api' | 'preview' | null;
  subscription: Subscription | null | undefined;
  servers: ServerSummary[];
  refreshing: boolean;
  onRefresh: () => void;
  /** The panel could not be reached for this saved session: plan and servers are not known. */
  accountUnknown?: boolean;
  /** The time of the panel's last answer while a later refresh failed: what is shown is dated. */
  asOf?: string | null;
  /** How that refresh failed. */
  staleCause?: FailureFacts | null;
  onSignOut: () => void;
  mcProfile: McProfile | null;
  onLinkMinecraft: () => void;
  onUnlinkMinecraft: () => void;
}

const chipTones = {
  emerald: 'border-emerald-500/30 bg-emerald-500/10 text-emerald-300',
  neutral: 'border-white/10 bg-white/[0.04] text-ink-200',
  sky: 'border-sky-500/30 bg-sky-500/10 text-sky-300',
  amber: 'border-amber-500/30 bg-amber-500/10 text-amber-300',
} as const;

function Card({ title, icon: Icon, children, testId }: { title: string; icon: typeof Server; children: ReactNode; testId?: string }) {
  return (
    <section aria-label={title} data-testid={testId} className="flex flex-col gap-2 rounded-2xl border border-white/5 bg-white/[0.015] p-5">
      <header className="flex items-center gap-2 text-[11px] font-semibold tracking-wider text-ink-200 uppercase">
        <Icon className="h-3.5 w-3.5 text-ember-300" aria-hidden />
        {title}
      </header>
      {children}
    </section>
  );
}

function Chip({ tone, children }: { tone: keyof typeof chipTones; children: ReactNode }) {
  return <span className={mergeClasses('inline-flex items-center rounded-full border px-2 py-0.5 text-[11px] font-semibold', chipTones[tone])}>{children}</span>;
}

// The player's head, with a plain banded block while the image service cannot answer.
function ProfileHead({ name }: { name: string }) {
  const src = profileAvatarUrl(name);
  const [failedSrc, setFailedSrc] = useState<string | null>(null);
  if (failedSrc === src) {
    return (
      <span
        data-testid="mc-head-fallback"
        aria-hidden
        className="block h-16 w-16 shrink-0 rounded-lg"
        style={{ background: 'linear-gradient(to bottom, #d6a07a 0%, #d6a07a 38%, #5b3a25 38%, #5b3a25 64%, #3a7ab0 64%, #3a7ab0 100%)' }}
      />
    );
  }
  return (
    <img src={src} alt="" width={64} height={64} draggable={false} onError={() => setFailedSrc(src)}
      className="h-16 w-16 shrink-0 rounded-lg [image-rendering:pixelated]" />
  );
}

export function ProfileView(props: ProfileViewProps) {
  const { session, source, subscription, servers, refreshing, onRefresh, onSignOut, mcProfile, accountUnknown = false } = props;
  const asOf = !accountUnknown && source === 'api' ? props.asOf ?? null : null;
  const fleet = fleetCounts(servers);
  const subChip = subscription ? SUBSCRIPTION_LABELS[subscription.status] ?? { label: subscription.status, tone: 'neutral' as const } : null;

  return (
    <motion.div
      data-testid="profile-view"
      className="flex flex-col gap-5"
      initial={{ opacity: 0, y: 10 }}
      animate={{ opacity: 1, y: 0 }}
      transition={{ duration: 0.4, ease: 'easeOut' }}
    >
      <header className="flex flex-wrap items-end justify-between gap-3">
        <div>
          <div className="text-[10px] font-semibold tracking-[0.28em] text-ember-500 uppercase">Account</div>
          <h1 className="font-display text-2xl font-extrabold tracking-tight text-white">Profile</h1>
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
          <button
            type="button"
            onClick={onSignOut}
            className="inline-flex items-center gap-2 rounded-lg border border-rose-500/30 bg-rose-500/10 px-3 py-2 text-xs font-medium text-rose-200 hover:bg-rose-500/20"
          >
            <LogOut className="h-3.5 w-3.5" aria-hidden />
            Sign out
          </button>
        </div>
      </header>

      {asOf !== null && <StaleOverview asOf={asOf} cause={props.staleCause ?? null} />}

      <section aria-label="Minecraft account" data-testid="minecraft-card" className="rounded-2xl border border-white/5 bg-white/[0.015] p-5">
        <header className="flex items-center justify-between gap-3">
          <span className="flex items-center gap-2 text-sm font-semibold text-white">
            <Pickaxe className="h-4 w-4 text-ember-300" aria-hidden />
            Minecraft account
          </span>
          {mcProfile ? <Chip tone="emerald">Linked</Chip> : <Chip tone="neutral">Not linked</Chip>}
        </header>
        {mcProfile ? (
          <div className="mt-4 flex items-center gap-4">
            <ProfileHead name={mcProfile.name} />
            <div className="min-w-0 flex-1">
              <div data-testid="mc-name" className="truncate text-lg font-bold text-white">{mcProfile.name}</div>
              <div data-testid="mc-id" className="truncate font-mono text-[11px] text-ink-200">{mcProfile.id}</div>
              <div className="text-xs text-ink-100/80">{linkedText(mcProfile.linkedAt)}</div>
            </div>
            <button
              type="button"
              onClick={props.onUnlinkMinecraft}
              className="rounded-lg border border-rose-500/30 bg-rose-500/10 px-3 py-2 text-xs font-medium text-rose-200 hover:bg-rose-500/20"
            >
              Unlink
            </button>
          </div>
        ) : (
          <div className="mt-3 flex flex-wrap items-center justify-between gap-3">
            <p className="max-w-xl text-[13px] text-ink-100/80">
              Sign in with the Microsoft account that owns Minecraft Java Edition. Required for joining online servers when the real launch flow lands.
            </p>
            <button type="button" onClick={props.onLinkMinecraft} className="ember-button">
              Link account
            </button>
          </div>
        )}
      </section>

      <div className="grid grid-cols-1 gap-4 lg:grid-cols-3">
        <Card title="Signed in as" icon={UserRound} testId="signed-in-card">
          <div className="truncate text-base font-semibold text-white">{session.username || '—'}</div>
          <div className="truncate text-xs text-ink-200">{session.email}</div>
          <div>
            {source === 'preview' ? <Chip tone="amber">Preview</Chip>
              : accountUnknown ? <Chip tone="amber">Not loaded</Chip>
                : asOf !== null ? <Chip tone="amber">As of {asOf}</Chip>
                  : <Chip tone="emerald">Live</Chip>}
          </div>
        </Card>
        {accountUnknown ? <AccountUnknown retrying={refreshing} onRetry={onRefresh} className="lg:col-span-2" /> : (<>
        <Card title="Subscription" icon={CreditCard} testId="subscription-card">
          {subscription && subChip ? (
            <>
              <div className="flex items-center gap-2">
                <Chip tone={subChip.tone}>{subChip.label}</Chip>
                <span className="text-xs text-ink-200">{subscription.source}</span>
              </div>
              <div data-testid="subscription-price" className="text-base font-semibold text-white">{priceText(subscription.monthlyPriceEur)}</div>
              <div className="flex items-center gap-1.5 text-xs text-ink-100/80">
                <CalendarDays className="h-3.5 w-3.5" aria-hidden />
                <span data-testid="renewal">{renewalText(subscription.renewsAt)}</span>
              </div>
            </>
          ) : (
            <p className="text-[13px] text-ink-200">No subscription on this account.</p>
          )}
        </Card>
        <Card title="Server fleet" icon={Server} testId="fleet-card">
          <div className="text-base font-semibold text-white">{fleet.total} total worlds</div>
          <div className={mergeClasses('text-xs', asOf !== null ? 'text-ink-200' : 'text-emerald-300')}>
            {asOf !== null ? `${fleet.online} online as of ${asOf}` : `${fleet.online} online right now`}
          </div>
        </Card>
        </>)}
      </div>

      <div className="grid grid-cols-1 gap-4 md:grid-cols-2">
        <Card title="Billing portal" icon={CreditCard}>
          <p className="text-[13px] text-ink-100/80">Manage payment methods, invoices and plan changes in the web checkout flow.</p>
          <button type="button" onClick={() => openExternal(panelUrl(panelPages.account))} className="ember-outline-button self-start">
            Open billing <ExternalLink className="h-3.5 w-3.5" aria-hidden />
          </button>
        </Card>
        <Card title="Control panel" icon={LayoutDashboard}>
          <p className="text-[13px] text-ink-100/80">Full server controls, file editor, console and modpack tools live in the web panel.</p>
          <button type="button" onClick={() => openExternal(panelUrl(panelPages.servers))} className="ember-outline-button self-start">
            Open panel <ExternalLink className="h-3.5 w-3.5" aria-hidden />
          </button>
        </Card>
      </div>
    </motion.div>
  );
}
