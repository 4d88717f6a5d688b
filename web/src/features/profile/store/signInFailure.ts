import { failureText, type FailureKind } from '../../../lib/remote/failures';

/** A failed sign-in step: the text to show, and the back end's own words beneath it when they differ. */
export interface SignInFailure {
  error: string;
  detail?: string;
}

// The back end words a failed exchange with the sign-in chain (Microsoft, Xbox Live, XSTS, the
// game services) as "<step>: <cause>". The transport's causes below are turned into the shared
// texts that name the service and the cause; the raw words stay as the detail. Everything else
// (an account that does not own the game, a build without a client id) is already meant for
// the user and is shown as it came.
const TIMEOUT = /request timed out|timeout was reached|operation timed out/i;
const NO_CONNECTION = /error sending the request/i;
const STATUS = /\b(?:http|error)\b[^0-9\n]{0,8}\(?([1-5]\d\d)\b/i;
const UNREADABLE = /^bad [a-z ]*body:|error reading the response body/i;

function kindOf(raw: string): { kind: FailureKind; status?: number } | null {
  if (TIMEOUT.test(raw)) return { kind: 'timeout' };
  if (NO_CONNECTION.test(raw)) return { kind: 'offline' };
  const status = STATUS.exec(raw);
  if (status) return { kind: 'status', status: Number(status[1]) };
  if (UNREADABLE.test(raw)) return { kind: 'unreadable' };
  return null;
}

export function signInFailure(e: unknown, fallback: string): SignInFailure {
  const raw = (e instanceof Error ? e.message : typeof e === 'string' ? e : '').trim();
  if (raw === '') return { error: fallback };
  const facts = kindOf(raw);
  if (!facts) return { error: raw };
  return { error: failureText({ service: 'microsoft', ...facts }), detail: raw };
}
