// One way of saying what went wrong with a remote service, for every view that asks one. The
// web view's own texts ("Load failed", "Failed to fetch", a JSON parser's complaint) name
// neither the service nor the cause, so they never reach the user: every failure of a
// request is turned into one of these texts instead.

export type RemoteService = 'mod-platform' | 'panel' | 'avatar' | 'microsoft';

/** How a request failed: no connection, no answer in time, a failure status, a reply that cannot be read. */
export type FailureKind = 'offline' | 'timeout' | 'status' | 'unreadable';

export interface FailureFacts {
  service: RemoteService;
  kind: FailureKind;
  /** The HTTP status of a "status" failure. */
  status?: number;
  /** The service's own explanation, when its failure reply carried one. */
  serviceMessage?: string;
}

const SERVICE_NAMES: Record<RemoteService, string> = {
  'mod-platform': 'the mod platform',
  panel: 'the hosting panel',
  avatar: 'the avatar service',
  microsoft: 'Microsoft sign-in',
};

// A service's text is shown as it came, but a page of HTML or a stack trace in a reply
// must not fill the view.
const SERVICE_MESSAGE_LIMIT = 300;

export function serviceName(service: RemoteService): string {
  return SERVICE_NAMES[service];
}

function capital(text: string): string {
  return text.charAt(0).toUpperCase() + text.slice(1);
}

function cleanMessage(message: string | undefined): string {
  const m = (message ?? '').replace(/\s+/g, ' ').trim();
  return m.length > SERVICE_MESSAGE_LIMIT ? `${m.slice(0, SERVICE_MESSAGE_LIMIT - 1)}…` : m;
}

/** The text shown for a failed request. */
export function failureText(f: FailureFacts): string {
  const name = serviceName(f.service);
  switch (f.kind) {
    case 'offline':
      return `Can't reach ${name}. Check your internet connection.`;
    case 'timeout':
      return `${capital(name)} did not answer in time. Try again later.`;
    case 'unreadable':
      return `${capital(name)} sent a reply that could not be read. Try again later.`;
    case 'status': {
      const status = f.status ?? 0;
      const message = cleanMessage(f.serviceMessage);
      const lead = status >= 500
        ? `${capital(name)} is having problems (HTTP ${status})`
        : `${capital(name)} refused the request (HTTP ${status})`;
      if (message !== '') return `${lead}: ${message}`;
      return status >= 500 ? `${lead}. Try again later.` : `${lead}.`;
    }
  }
}

/** A failed request to a remote service; its message is the text to show. */
export class RemoteFailure extends Error {
  readonly service: RemoteService;
  readonly kind: FailureKind;
  readonly status: number;
  readonly serviceMessage: string | undefined;
  constructor(facts: FailureFacts) {
    super(failureText(facts));
    this.name = 'RemoteFailure';
    this.service = facts.service;
    this.kind = facts.kind;
    this.status = facts.status ?? 0;
    this.serviceMessage = facts.serviceMessage;
  }
}

export function isAbort(err: unknown): boolean {
  return err instanceof DOMException && err.name === 'AbortError';
}

/**
 * The text for any failure a view caught from a remote request: the failure's own text when
 * it is one of ours, else the given service's "can't reach" text, so nothing raw slips through.
 */
export function remoteFailureText(err: unknown, service: RemoteService): string {
  if (err instanceof RemoteFailure) return err.message;
  return failureText(remoteFailureFacts(err, service));
}

/** The facts of any failure a view caught from a remote request, read as `remoteFailureText` reads them. */
export function remoteFailureFacts(err: unknown, service: RemoteService): FailureFacts {
  if (!(err instanceof RemoteFailure)) return { service, kind: 'offline' };
  const facts: FailureFacts = { service: err.service, kind: err.kind };
  if (err.kind === 'status') facts.status = err.status;
  if (err.serviceMessage !== undefined) facts.serviceMessage = err.serviceMessage;
  return facts;
}
