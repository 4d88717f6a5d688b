import { PANEL_BASE_URL } from '../../../config';
import { boundedFetch, messageIn, type RemoteReply } from '../../../lib/remote/boundedFetch';
import { RemoteFailure, failureText, isAbort } from '../../../lib/remote/failures';
import { isPlainObject } from '../../../lib/storage';
import type { PanelSession } from '../../preferences/store/storedSession';

// Everything the interface sends to the hosting panel. Requests have no retry; each one is
// bounded in time (except the fix agent's run, which lasts until the panel answers or the
// user cancels) and in size. Tokens and passwords are never logged.

export interface ServerSummary {
  id: string;
  name: string;
  game: string;
  version: string;
  software: string;
  region: string;
  status: string;
  playersOnline: number;
  playersMax: number;
  ramGb: number;
  ip: string;
}

export interface Subscription {
  status: string;
  monthlyPriceEur: number;
  renewsAt: string | null;
  source: string;
}

export interface Overview {
  session: PanelSession;
  servers: ServerSummary[];
  subscription: Subscription | null;
  [key: string]: unknown;
}

export type PanelErrorCode =
  | 'NETWORK' | 'UNAUTHORIZED' | 'FORBIDDEN_OR_NOT_FOUND' | 'AGENT_UPSTREAM' | 'AGENT_ERROR' | 'UNKNOWN' | 'PREVIEW';

export class PanelApiError extends Error {
  readonly code: PanelErrorCode;
  readonly status: number;
  readonly body: unknown;
  /** The text to show the user: the shared wording of the failure, naming the panel and the cause. */
  readonly text: string;
  constructor(code: PanelErrorCode, message: string, status: number, body: unknown, text?: string) {
    super(message);
    this.name = 'PanelApiError';
    this.code = code;
    this.status = status;
    this.body = body;
    this.text = text ?? (message !== '' ? message : failureText({ service: 'panel', kind: 'offline' }));
  }
}

export interface PanelErrorInfo {
  code: PanelErrorCode;
  message: string;
}


/** A panel page or API path under the panel's root. */
export function panelUrl(path: string): string {
  return `${PANEL_BASE_URL}${path}`;
}

/** A server id as one path segment. */
export function serverSegment(id: string): string {
  return encodeURIComponent(id);
}

export const panelPages = {
  account: '/account',
  servers: '/servers',
  server: (id: string) => `/servers/${serverSegment(id)}`,
  register: '/register',
  forgotPassword: '/forgot-password',
  hosting: '/minecraft-modpack-hosting',
  pricing: '/pricing',
} as const;

export const legalLinks = {
  dmca: panelUrl('/legal/dmca'),
  terms: panelUrl('/terms'),
  privacy: panelUrl('/privacy'),
} as const;

/**
 * Reads a reply of the sign-in and overview requests. A failure status throws a RemoteFailure
 * carrying the status and the body's message, else its error; a success whose body is not a
 * JSON object is an unreadable reply.
 */
export function readLauncherReply(reply: Pick<RemoteReply, 'status' | 'text'>): Record<string, unknown> {
  let body: unknown = null;
  try {
    body = JSON.parse(reply.text);
  } catch {
    body = null;
  }
  if (reply.status < 200 || reply.status > 299) {
    throw new RemoteFailure({ service: 'panel', kind: 'status', status: reply.status, serviceMessage: messageIn(body, ['message', 'error']) });
  }
  if (!isPlainObject(body)) throw new RemoteFailure({ service: 'panel', kind: 'unreadable' });
  return body;
}

/** Whether a failure means the panel refused the session itself (not an outage or a fault of its own). */
export function isSessionRefused(e: unknown): boolean {
  return e instanceof RemoteFailure && e.kind === 'status' && (e.status === 401 || e.status === 403);
}

const unreadable = () => new RemoteFailure({ service: 'panel', kind: 'unreadable' });

function sessionFrom(v: unknown): PanelSession | null {
  // A reply without a usable token must not become "Bearer undefined".
  if (!isPlainObject(v) || typeof v.token !== 'string' || v.token === '') return null;
  return {
    token: v.token,
    email: typeof v.email === 'string' ? v.email : '',
    username: typeof v.username === 'string' ? v.username : '',
  };
}

export async function loginToPanel(email: string, password: string): Promise<PanelSession> {
  const res = await boundedFetch(panelUrl('/api/launcher/auth/login'), {
    method: 'POST',
    headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify({ email, password }),
  }, { service: 'panel' });
  const session = sessionFrom(readLauncherReply(res));
  if (!session) throw unreadable();
  return session;
}

export async function fetchOverview(session: PanelSession): Promise<Overview> {
  const res = await boundedFetch(panelUrl('/api/launcher/overview'), {
    headers: { Authorization: `Bearer ${session.token}` },
  }, { service: 'panel' });
  const reply = readLauncherReply(res);
  const replySession = sessionFrom(reply.session);
  if (!replySession) throw unreadable();
  return {
    ...reply,
    session: replySession,
    // The views walk this list and show every field of every entry: anything that is not a list
    // is no servers at all, and each field is read by its type, since an object where a name
    // belongs would stop the whole frame.
    servers: Array.isArray(reply.servers) ? reply.servers.flatMap((v) => { const s = serverFrom(v); return s ? [s] : []; }) : [],
    subscription: subscriptionFrom(reply.subscription),
  };
}

const text = (v: unknown): string => (typeof v === 'string' ? v : '');
const count = (v: unknown): number => (typeof v === 'number' && Number.isFinite(v) ? v : 0);

/** A server the panel listed, or null when it has no id to address it by. */
function serverFrom(v: unknown): ServerSummary | null {
  if (!isPlainObject(v) || typeof v.id !== 'string' || v.id === '') return null;
  return {
    id: v.id, name: text(v.name), game: text(v.game), version: text(v.version), software: text(v.software),
    region: text(v.region), status: text(v.status), playersOnline: count(v.playersOnline), playersMax: count(v.playersMax),
    ramGb: count(v.ramGb), ip: text(v.ip),
  };
}

function subscriptionFrom(v: unknown): Subscription | null {
  if (!isPlainObject(v)) return null;
  return {
    status: text(v.status), monthlyPriceEur: count(v.monthlyPriceEur),
    renewsAt: typeof v.renewsAt === 'string' ? v.renewsAt : null, source: text(v.source),
  };
}

export interface PanelRequestInit {
  method?: string;
  headers?: HeadersInit;
  body?: string;
  signal?: AbortSignal;
  /** No time bound: the request lasts until the panel answers or the signal fires. */
  unbounded?: boolean;
}

function errorCode(status: number, body: unknown): PanelErrorCode {
  if (status === 401) return 'UNAUTHORIZED';
  if (status === 404) return 'FORBIDDEN_OR_NOT_FOUND';
  if (isPlainObject(body) && (body.code === 'AGENT_UPSTREAM' || body.code === 'AGENT_ERROR')) return body.code;
  return 'UNKNOWN';
}

/** An authenticated panel request; failures are PanelApiError. */
export async function panelRequest<T = unknown>(token: string, path: string, init: PanelRequestInit = {}): Promise<T | null> {
  const headers = new Headers(init.headers);
  headers.set('Authorization', `Bearer ${token}`);
  headers.set('Accept', 'application/json');
  let res: RemoteReply;
  try {
    res = await boundedFetch(panelUrl(path), { method: init.method, headers, body: init.body, signal: init.signal },
      { service: 'panel', timeoutMs: init.unbounded ? null : undefined });
  } catch (e) {
    // The caller's abort too: callers tell it apart by their own controller.
    const message = e instanceof RemoteFailure ? e.message : isAbort(e) ? 'The request was aborted.' : 'Network error';
    throw new PanelApiError('NETWORK', message, 0, null, e instanceof RemoteFailure ? e.message : undefined);
  }
  const text = res.text;
  let body: unknown = null;
  if (text !== '') {
    try {
      body = JSON.parse(text);
    } catch {
      body = text;
    }
  }
  if (res.status >= 200 && res.status <= 299) return body as T | null;
  const message = isPlainObject(body) && typeof body.error === 'string'
    ? body.error
    : isPlainObject(body) && typeof body.message === 'string' ? body.message : res.statusText;
  const own = isPlainObject(body) ? messageIn(body, ['error', 'message']) : undefined;
  throw new PanelApiError(errorCode(res.status, body), message, res.status, body,
    failureText({ service: 'panel', kind: 'status', status: res.status, serviceMessage: own }));
}

export function fetchServerHealth(token: string, serverId: string, signal?: AbortSignal) {
  return panelRequest(token, `/api/launcher/servers/${serverSegment(serverId)}/health`, { signal });
}

export function runFixAgent(token: string, serverId: string, body: { goal: string }, signal?: AbortSignal) {
  return panelRequest(token, `/api/launcher/servers/${serverSegment(serverId)}/agent/run`, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify({ goal: body.goal }),
    signal,
    unbounded: true,
  });
}

/** The {code, message} pair callers keep for a failure of any kind; the message is the text to show. */
export function panelErrorInfo(e: unknown): PanelErrorInfo {
  if (e instanceof PanelApiError) return { code: e.code, message: e.text };
  return { code: 'UNKNOWN', message: e instanceof Error ? e.message : String(e) };
}
