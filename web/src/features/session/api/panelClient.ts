import { PANEL_BASE_URL } from '../../../config';
import { isPlainObject } from '../../../lib/storage';
import type { PanelSession } from '../../preferences/store/storedSession';

// Everything the interface sends to the hosting panel. Requests have no time-out and no
// retry. Tokens and passwords are never logged.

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
  constructor(code: PanelErrorCode, message: string, status: number, body: unknown) {
    super(message);
    this.name = 'PanelApiError';
    this.code = code;
    this.status = status;
    this.body = body;
  }
}

export interface PanelErrorInfo {
  code: PanelErrorCode;
  message: string;
}

export const LAUNCHER_REQUEST_FAILED = 'Launcher request failed';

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
 * Reads a reply of the sign-in and overview requests: the body as JSON (unparsable text counts
 * as an empty object); a failure status throws with the body's message, else its error, else
 * the fixed text.
 */
export async function readLauncherReply(res: Response): Promise<Record<string, unknown>> {
  let body: unknown = {};
  try {
    body = JSON.parse(await res.text());
  } catch {
    body = {};
  }
  const obj = isPlainObject(body) ? body : {};
  if (res.status < 200 || res.status > 299) {
    const message = typeof obj.message === 'string' && obj.message !== ''
      ? obj.message
      : typeof obj.error === 'string' && obj.error !== '' ? obj.error : LAUNCHER_REQUEST_FAILED;
    throw new Error(message);
  }
  return obj;
}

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
  const res = await fetch(panelUrl('/api/launcher/auth/login'), {
    method: 'POST',
    headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify({ email, password }),
  });
  const session = sessionFrom(await readLauncherReply(res));
  if (!session) throw new Error(LAUNCHER_REQUEST_FAILED);
  return session;
}

export async function fetchOverview(session: PanelSession): Promise<Overview> {
  const res = await fetch(panelUrl('/api/launcher/overview'), {
    headers: { Authorization: `Bearer ${session.token}` },
  });
  const reply = await readLauncherReply(res);
  const replySession = sessionFrom(reply.session);
  if (!replySession) throw new Error(LAUNCHER_REQUEST_FAILED);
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
  let res: Response;
  try {
    res = await fetch(panelUrl(path), { method: init.method, headers, body: init.body, signal: init.signal });
  } catch (e) {
    const message = e instanceof Error && e.message ? e.message : 'Network error';
    throw new PanelApiError('NETWORK', message, 0, null);
  }
  let text: string;
  try {
    text = await res.text();
  } catch (e) {
    const message = e instanceof Error && e.message ? e.message : 'Network error';
    throw new PanelApiError('NETWORK', message, 0, null);
  }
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
  throw new PanelApiError(errorCode(res.status, body), message, res.status, body);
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
  });
}

/** The {code, message} pair callers keep for a failure of any kind. */
export function panelErrorInfo(e: unknown): PanelErrorInfo {
  if (e instanceof PanelApiError) return { code: e.code, message: e.message };
  return { code: 'UNKNOWN', message: e instanceof Error ? e.message : String(e) };
}
