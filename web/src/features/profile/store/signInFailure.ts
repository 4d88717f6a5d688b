/** A failed sign-in step: the sentence to show, and the back end's own words under "Details" when they differ. */
export interface SignInFailure {
  error: string;
  detail?: string;
}

// The back end words a failed exchange with the sign-in chain as "<step>: <cause>", with the
// service's reply or the HTTP client's text as the cause. The player reads a sentence that
// names the step (Microsoft, Xbox Live, XSTS, the game services) and the cause; the raw words
// (already with their tokens masked) stay beneath for a bug report.

type Step = 'microsoft' | 'xbox' | 'xsts' | 'game';

const STEPS: Record<Step, { name: string; plural: boolean }> = {
  microsoft: { name: 'Microsoft sign-in', plural: false },
  xbox: { name: 'Xbox Live', plural: false },
  xsts: { name: 'Xbox Live authorization (XSTS)', plural: false },
  game: { name: 'the Minecraft game services', plural: true },
};

// Which step a back-end text comes from, by the way it begins.
const STEP_PREFIXES: [RegExp, Step][] = [
  [/^(?:device code (?:request|error)|bad device code body|token poll|bad token body|refresh (?:request|http)|bad refresh body)\b/, 'microsoft'],
  [/^HTTP [1-5]\d\d\b/, 'microsoft'],
  [/^(?:xbl\b|bad xbl body)/, 'xbox'],
  [/^(?:xsts\b|bad xsts body|XSTS error)/, 'xsts'],
  [/^(?:mc (?:login|profile)\b|bad mc (?:login|profile) body)/, 'game'],
];

// The XSTS refusals that Xbox documents, as a player would want them said.
export const XSTS_REFUSALS: Record<string, string> = {
  2148916227: 'Xbox Live has banned this account, so it cannot sign in to play.',
  2148916229: 'This account needs a parent or guardian to allow online play in its Microsoft Family settings.',
  2148916233: 'This Microsoft account has no Xbox account yet. Sign in once at xbox.com to create one, then try again.',
  2148916235: 'Xbox Live is not available in the country of this account, so it cannot sign in to play.',
  2148916236: 'This account needs adult verification on the Xbox website before it can sign in (required in South Korea).',
  2148916237: 'This account needs adult verification on the Xbox website before it can sign in (required in South Korea).',
  2148916238: 'This is a child account: an adult must add it to a Microsoft Family group before it can sign in.',
};

// OAuth error codes of the Microsoft identity platform that say something a player can act on.
const OAUTH_REFUSALS: Record<string, string> = {
  invalid_client: "Microsoft does not accept this launcher's sign-in registration (invalid_client). The launcher needs an update.",
  unauthorized_client: "Microsoft does not accept this launcher's sign-in registration (unauthorized_client). The launcher needs an update.",
  invalid_grant: 'Microsoft no longer accepts this sign-in (invalid_grant). Link your account again.',
  bad_verification_code: 'Microsoft did not recognise the sign-in code. Try again.',
  server_error: 'Microsoft sign-in is unavailable right now (server_error). Try again later.',
  temporarily_unavailable: 'Microsoft sign-in is unavailable right now (temporarily_unavailable). Try again later.',
};

// Texts of the back end that are complete sentences of their own, with what to say instead.
const FIXED: Record<string, string> = {
  'no cached account': 'No Microsoft account is linked. Link your account again.',
  'no refresh token in cache': 'The saved sign-in cannot be renewed. Link your account again.',
  'xbl: no xui userhash': 'Xbox Live did not say which player signed in. Try again later.',
  'bad device code body: the sign-in page address is not an https address':
    'Microsoft sign-in sent a sign-in page address that is not safe to open. Try again later.',
};

const TIMEOUT = /request timed out|timeout was reached|operation timed out/i;
const NO_CONNECTION = /error sending the request|no response received|redirect to another host refused/i;
const UNREADABLE = /^bad [a-z ]*body:|error reading the response body/i;
// A status as the back end and the HTTP client write it: "xsts http 503", "device code error
// (400", "HTTP status 500", "HTTP 503"; never any number (an address holds some too).
const STATUS = /(?:\bhttp status |\bhttp |\berror \()([1-5]\d\d)\b/i;
const XSTS_CODE = /^XSTS error \((\d+)\)/;
// OAuth error codes are lower-case words joined by "_" (invalid_grant, server_error).
const OAUTH_CODE = /^([a-z]+(?:_[a-z]+)+): /;
const OAUTH_CODE_IN_BODY = /"error"\s*:\s*"([a-z][a-z_]*)"/;

function capital(text: string): string {
  return text.charAt(0).toUpperCase() + text.slice(1);
}

function stepOf(raw: string): Step | null {
  for (const [pattern, step] of STEP_PREFIXES) if (pattern.test(raw)) return step;
  return null;
}

function statusSentence(step: Step, status: number): string {
  const { name, plural } = STEPS[step];
  if (status === 429) return `${capital(name)} ${plural ? 'are' : 'is'} asked too often right now (HTTP 429). Wait a minute and try again.`;
  if (status >= 500) return `${capital(name)} ${plural ? 'are' : 'is'} unavailable right now (HTTP ${status}). Try again later.`;
  return `${capital(name)} refused the request (HTTP ${status}).`;
}

// The sentence for a text of a known step, or null when its cause is not one we can name.
function stepSentence(step: Step, raw: string): string | null {
  const { name } = STEPS[step];
  if (step === 'xsts') {
    const code = XSTS_CODE.exec(raw)?.[1];
    if (code !== undefined) {
      return XSTS_REFUSALS[code]
        ?? (code === '0' ? 'Xbox Live refused to authorize this account.' : `Xbox Live refused to authorize this account (code ${code}).`);
    }
  }
  if (TIMEOUT.test(raw)) return `${capital(name)} did not answer in time. Try again later.`;
  if (NO_CONNECTION.test(raw)) return `Can't reach ${name}. Check your internet connection.`;
  if (UNREADABLE.test(raw)) return `${capital(name)} sent a reply that could not be read. Try again later.`;
  if (step === 'microsoft') {
    const oauth = OAUTH_CODE_IN_BODY.exec(raw)?.[1];
    if (oauth !== undefined && OAUTH_REFUSALS[oauth]) return OAUTH_REFUSALS[oauth];
  }
  const status = STATUS.exec(raw);
  if (status) return statusSentence(step, Number(status[1]));
  return null;
}

// Words that only a service or a library writes: a reply body, an address, a status line.
function looksRaw(raw: string): boolean {
  return /[{}<>]|:\/\/|\b(?:curl|HTTP)\b/.test(raw);
}

export function signInFailure(e: unknown, fallback: string): SignInFailure {
  const raw = (e instanceof Error ? e.message : typeof e === 'string' ? e : '').trim();
  if (raw === '') return { error: fallback };
  const fixed = FIXED[raw];
  if (fixed) return { error: fixed, detail: raw };
  const step = stepOf(raw);
  if (step) return { error: stepSentence(step, raw) ?? `Sign-in failed at ${STEPS[step].name}.`, detail: raw };
  // The token endpoint's other refusals come as "<error code>: <reply>".
  const oauth = OAUTH_CODE.exec(raw)?.[1];
  if (oauth !== undefined) {
    return { error: OAUTH_REFUSALS[oauth] ?? `Microsoft sign-in refused the request (${oauth}).`, detail: raw };
  }
  // Anything else is shown as it came, unless it would lead with a service's raw words.
  if (looksRaw(raw)) return { error: fallback, detail: raw };
  return { error: raw };
}
