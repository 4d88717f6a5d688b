import { AVATAR_BASE_URL } from '../../../config';
import type { ServerSummary } from '../../session/api/panelClient';

export const SUBSCRIPTION_LABELS: Record<string, { label: string; tone: 'emerald' | 'neutral' | 'sky' | 'amber' }> = {
  active: { label: 'Active', tone: 'emerald' },
  inactive: { label: 'Inactive', tone: 'neutral' },
  trialing: { label: 'Trialing', tone: 'sky' },
  past_due: { label: 'Past due', tone: 'amber' },
};

const DATE_ONLY = /^\d{4}-\d{2}-\d{2}$/;

/**
 * The renewal line. A date without a time names a calendar day, so it is shown in UTC: read
 * in local time it would fall on the day before west of Greenwich.
 */
export function renewalText(renewsAt: string | null | undefined, locale?: string): string {
  if (renewsAt === null || renewsAt === undefined || renewsAt === '') return 'Sync from web checkout';
  const time = Date.parse(renewsAt);
  if (Number.isNaN(time)) return renewsAt;
  return new Date(time).toLocaleDateString(locale, {
    year: 'numeric', month: 'short', day: 'numeric',
    ...(DATE_ONLY.test(renewsAt.trim()) ? { timeZone: 'UTC' } : {}),
  });
}

/** "Linked " and the link's day; `linkedAt` is in Unix seconds. */
export function linkedText(linkedAt: number, locale?: string): string {
  return `Linked ${new Date(linkedAt * 1000).toLocaleDateString(locale)}`;
}

export function priceText(monthlyPriceEur: number): string {
  return `€${Number(monthlyPriceEur).toFixed(2)} / month`;
}

/** Whole seconds left on the code, never below zero. */
export function secondsLeft(startedAt: number, expiresIn: number, now: number): number {
  return Math.max(0, Math.round((startedAt + expiresIn * 1000 - now) / 1000));
}

/** m:ss, as in 4:05 and 0:00. */
export function countdownText(seconds: number): string {
  const s = Math.max(0, Math.floor(seconds));
  return `${Math.floor(s / 60)}:${String(s % 60).padStart(2, '0')}`;
}

export function fleetCounts(servers: readonly ServerSummary[]): { total: number; online: number } {
  return { total: servers.length, online: servers.filter((s) => s.status === 'online').length };
}

/** The linked player's head; the name is only percent-encoded here. */
export function profileAvatarUrl(name: string): string {
  return `${AVATAR_BASE_URL}/avatar/${encodeURIComponent(name)}/64`;
}

/**
 * The sign-in page address as it may be opened: an https address with a host, or null. The
 * address comes from the identity service's answer, so a mailto:, file: or javascript:
 * address there must not reach the desktop's handlers through the general link check.
 */
export function signInPageUrl(address: string): string | null {
  if (typeof address !== 'string') return null;
  let parsed: URL;
  try {
    parsed = new URL(address);
  } catch {
    return null;
  }
  if (parsed.protocol !== 'https:' || parsed.hostname === '' || parsed.username !== '' || parsed.password !== '') return null;
  return parsed.href;
}
