import { isPlainObject } from '../storage';
import { RemoteFailure, type RemoteService } from './failures';

// Every request the page sends to a remote service goes through here, so none can wait for
// ever or read a reply without end: the whole exchange (answer and body) must finish within
// the time bound, and a body larger than its kind's size bound is refused unread.

/** How long a request may take before it fails as not answered. */
export const REQUEST_BOUND_MS = 20_000;
/** The largest JSON reply read; a search of the catalogue's largest page is well under it. */
export const JSON_BODY_LIMIT = 4 * 1024 * 1024;

/**
 * The time bound: 20 s, unless a test build of the desktop application handed the page a
 * shorter one (the shell's test settings, as digits, beside the test service addresses).
 */
export function requestBoundMs(): number {
  const handed = typeof window === 'undefined'
    ? undefined
    : (window as { __TARNWICK_ENDPOINTS__?: unknown }).__TARNWICK_ENDPOINTS__;
  const value = isPlainObject(handed) ? handed.REQUEST_BOUND_MS : undefined;
  if (typeof value === 'string' && /^[1-9][0-9]{0,5}$/.test(value)) return Number(value);
  return REQUEST_BOUND_MS;
}

export interface RemoteRequest {
  method?: string;
  headers?: HeadersInit;
  body?: string;
  credentials?: RequestCredentials;
  /** The caller's own abort: the request ends with an AbortError, never with a failure text. */
  signal?: AbortSignal;
}

export interface Bounds {
  service: RemoteService;
  /** The largest body read; JSON_BODY_LIMIT when not given. */
  maxBytes?: number;
  /** The time bound; requestBoundMs() when not given, none at all for null. */
  timeoutMs?: number | null;
}

export interface RemoteReply {
  status: number;
  statusText: string;
  ok: boolean;
  text: string;
}

function abortError(): DOMException {
  return new DOMException('The request was aborted.', 'AbortError');
}

async function readCapped(res: Response, maxBytes: number, service: RemoteService): Promise<string> {
  const declared = Number(res.headers.get('content-length') ?? '');
  if (Number.isFinite(declared) && declared > maxBytes) throw new RemoteFailure({ service, kind: 'unreadable' });
  if (!res.body) return '';
  const reader = res.body.getReader();
  const chunks: Uint8Array[] = [];
  let total = 0;
  for (;;) {
    const { done, value } = await reader.read();
    if (done) break;
    total += value.byteLength;
    if (total > maxBytes) {
      void reader.cancel().catch(() => {});
      throw new RemoteFailure({ service, kind: 'unreadable' });
    }
    chunks.push(value);
  }
  const bytes = new Uint8Array(total);
  let at = 0;
  for (const c of chunks) {
    bytes.set(c, at);
    at += c.byteLength;
  }
  return new TextDecoder().decode(bytes);
}

/**
 * Sends one request and reads its whole body as text, within the bounds. Failures are
 * RemoteFailure ("offline", "timeout", "unreadable" for an oversized body); a failure status
 * is a reply like any other, for the caller to read. The caller's abort is an AbortError.
 */
export async function boundedFetch(url: string, request: RemoteRequest, bounds: Bounds): Promise<RemoteReply> {
  const { service } = bounds;
  const maxBytes = bounds.maxBytes ?? JSON_BODY_LIMIT;
  const timeoutMs = bounds.timeoutMs === undefined ? requestBoundMs() : bounds.timeoutMs;
  const outer = request.signal;
  if (outer?.aborted) throw abortError();
  const controller = new AbortController();
  let timedOut = false;
  const timer = timeoutMs === null ? undefined : setTimeout(() => {
    timedOut = true;
    controller.abort();
  }, timeoutMs);
  const onOuterAbort = () => controller.abort();
  outer?.addEventListener('abort', onOuterAbort);
  // Whatever went wrong, a caller's abort stays silent and our own time-out says so.
  const failure = (err: unknown, kind: 'offline' | 'unreadable'): unknown => {
    if (outer?.aborted) return abortError();
    if (timedOut) return new RemoteFailure({ service, kind: 'timeout' });
    if (err instanceof RemoteFailure) return err;
    return new RemoteFailure({ service, kind });
  };
  try {
    let res: Response;
    try {
      res = await fetch(url, {
        method: request.method ?? 'GET',
        headers: request.headers,
        body: request.body,
        credentials: request.credentials,
        signal: controller.signal,
      });
    } catch (err) {
      throw failure(err, 'offline');
    }
    let text: string;
    try {
      text = await readCapped(res, maxBytes, service);
    } catch (err) {
      controller.abort();
      // A connection that dropped half way through the body is as good as none.
      throw failure(err, 'offline');
    }
    return { status: res.status, statusText: res.statusText, ok: res.status >= 200 && res.status <= 299, text };
  } finally {
    if (timer !== undefined) clearTimeout(timer);
    outer?.removeEventListener('abort', onOuterAbort);
  }
}

/** The reply as JSON; text that does not parse is the unreadable-reply failure. */
export function replyJson(reply: RemoteReply, service: RemoteService): unknown {
  try {
    return JSON.parse(reply.text);
  } catch {
    throw new RemoteFailure({ service, kind: 'unreadable' });
  }
}

/** The first of `fields` that is non-empty text in a JSON object body: the service's own explanation. */
export function messageIn(body: unknown, fields: readonly string[]): string | undefined {
  if (!isPlainObject(body)) return undefined;
  for (const f of fields) {
    const v = body[f];
    if (typeof v === 'string' && v.trim() !== '') return v;
  }
  return undefined;
}

/** A JSON GET that must succeed: the parsed body, or RemoteFailure with the service's explanation. */
export async function getJson(
  url: string,
  service: RemoteService,
  options: { signal?: AbortSignal; headers?: HeadersInit; credentials?: RequestCredentials; messageFields?: readonly string[] } = {},
): Promise<unknown> {
  const reply = await boundedFetch(url, { headers: options.headers, credentials: options.credentials, signal: options.signal }, { service });
  if (!reply.ok) {
    let body: unknown = null;
    try {
      body = JSON.parse(reply.text);
    } catch {
      body = null;
    }
    throw new RemoteFailure({ service, kind: 'status', status: reply.status, serviceMessage: messageIn(body, options.messageFields ?? ['description', 'message', 'error']) });
  }
  return replyJson(reply, service);
}
