import { describe, expect, test } from 'vitest';
import { XSTS_REFUSALS, signInFailure } from './signInFailure';

const URL_LOGIN = 'http://127.0.0.1:40113/authentication/login_with_xbox';
const URL_PROFILE = 'http://127.0.0.1:40113/minecraft/profile';
const URL_XBL = 'http://127.0.0.1:40111/user/authenticate';

// Each row: why, the back end's text (as its chain, its commands and its HTTP client word it),
// the sentence the player reads first, and whether the raw words stay under "Details".
describe('sign-in failures lead with the step and the cause, the raw words under Details', () => {
  test.each<[string, unknown, string, boolean]>([
    // Microsoft: the identity platform.
    ['no connection', "device code request: error sending the request: Couldn't connect to server (Failed to connect to 127.0.0.1 port 9)",
      "Can't reach Microsoft sign-in. Check your internet connection.", true],
    ['no answer in time', 'token poll: request timed out: no data received for 60 s', 'Microsoft sign-in did not answer in time. Try again later.', true],
    ['a refused request', 'device code error (400 Bad Request): "{}"', 'Microsoft sign-in refused the request (HTTP 400).', true],
    ['a client id the platform does not know', 'device code error (400 Bad Request): {"error":"invalid_client","error_description":"AADSTS7000215"}',
      "Microsoft does not accept this launcher's sign-in registration (invalid_client). The launcher needs an update.", true],
    ['a poll refused with an unlisted code', 'invalid_client: {"error":"invalid_client","error_description":"AADSTS700016: Application not found"}',
      "Microsoft does not accept this launcher's sign-in registration (invalid_client). The launcher needs an update.", true],
    ['an OAuth code whose reply was left out', 'invalid_grant: (body left out: it may hold a token)',
      'Microsoft no longer accepts this sign-in (invalid_grant). Link your account again.', true],
    ['an OAuth code without a sentence of its own', 'invalid_request: {"error":"invalid_request"}',
      'Microsoft sign-in refused the request (invalid_request).', true],
    ['a poll failure page from a proxy', 'HTTP 503 Service Unavailable: <html><body>busy</body></html>',
      'Microsoft sign-in is unavailable right now (HTTP 503). Try again later.', true],
    ['a refresh the platform no longer accepts', 'refresh http 400 Bad Request: {"error":"invalid_grant","error_description":"AADSTS70000"}',
      'Microsoft no longer accepts this sign-in (invalid_grant). Link your account again.', true],
    ['a reply that cannot be read', 'bad device code body: expected an object at line 1, column 1: "<html>"',
      'Microsoft sign-in sent a reply that could not be read. Try again later.', true],
    ['a sign-in page that is not https', 'bad device code body: the sign-in page address is not an https address',
      'Microsoft sign-in sent a sign-in page address that is not safe to open. Try again later.', true],
    ['an error object', new Error('refresh request: error sending the request: Could not resolve host'),
      "Can't reach Microsoft sign-in. Check your internet connection.", true],
    ['too many polls', 'HTTP 429 Too Many Requests:', 'Microsoft sign-in is asked too often right now (HTTP 429). Wait a minute and try again.', true],
    ['no account to renew', 'no cached account', 'No Microsoft account is linked. Link your account again.', true],
    // Xbox Live.
    ['Xbox Live away', "xbl request: error sending the request: Couldn't connect to server", "Can't reach Xbox Live. Check your internet connection.", true],
    ['Xbox Live failing', `xbl error: HTTP status 500 Internal Server Error for ${URL_XBL}`, 'Xbox Live is unavailable right now (HTTP 500). Try again later.', true],
    ['Xbox Live without a player', 'xbl: no xui userhash', 'Xbox Live did not say which player signed in. Try again later.', true],
    // XSTS.
    ['XSTS refusing without a code', 'XSTS error (0): XSTS rejected', 'Xbox Live refused to authorize this account.', true],
    ['XSTS refusing with a code Xbox does not document', 'XSTS error (2148916239): XSTS rejected',
      'Xbox Live refused to authorize this account (code 2148916239).', true],
    ['XSTS refusing with a status', 'xsts http 403 Forbidden: {"XErr":2148916233}', 'Xbox Live authorization (XSTS) refused the request (HTTP 403).', true],
    ['XSTS failing', 'xsts http 503 Service Unavailable: "busy"', 'Xbox Live authorization (XSTS) is unavailable right now (HTTP 503). Try again later.', true],
    ['XSTS slow', 'xsts request: request timed out: the exchange took longer than 30 s', 'Xbox Live authorization (XSTS) did not answer in time. Try again later.', true],
    // The game services.
    ['the game services failing at login', `mc login http: HTTP status 500 Internal Server Error for ${URL_LOGIN}`,
      'The Minecraft game services are unavailable right now (HTTP 500). Try again later.', true],
    ['the game services failing at the profile', `mc profile http: HTTP status 502 Bad Gateway for ${URL_PROFILE}`,
      'The Minecraft game services are unavailable right now (HTTP 502). Try again later.', true],
    ['the game services refusing', `mc login http: HTTP status 403 Forbidden for ${URL_LOGIN}`,
      'The Minecraft game services refused the request (HTTP 403).', true],
    ['the game services away', "mc profile request: error sending the request: Couldn't connect to server (Failed to connect to 127.0.0.1 port 9)",
      "Can't reach the Minecraft game services. Check your internet connection.", true],
    ['an unreadable login', 'bad mc login body: missing field "expires_in" in struct McLoginResponse at line 1, column 24',
      'The Minecraft game services sent a reply that could not be read. Try again later.', true],
    // Sentences meant for the player, and nothing at all.
    ['an account without the game', 'This Microsoft account does not own Minecraft Java Edition.',
      'This Microsoft account does not own Minecraft Java Edition.', false],
    ['a build without a client id', 'Microsoft sign-in is not set up in this build: the public client identifier TARNWICK_MS_CLIENT_ID is empty (set it when configuring the build, see the README)',
      'Microsoft sign-in is not set up in this build: the public client identifier TARNWICK_MS_CLIENT_ID is empty (set it when configuring the build, see the README)', false],
    ['words of no step are shown as they came', 'background task failed', 'background task failed', false],
    ['a reply of no known step stays under Details', 'something odd: {"error":{"code":7}}', 'Sign-in failed', true],
    ['nothing to say', '  ', 'Sign-in failed', false],
  ])('%s', (_why, raw, text, hasDetail) => {
    const f = signInFailure(raw, 'Sign-in failed');
    expect(f.error).toBe(text);
    expect(f.detail).toBe(hasDetail ? (raw instanceof Error ? raw.message : raw) : undefined);
  });
});

describe('the XSTS refusals that Xbox documents each get a sentence of their own', () => {
  // The back end names the first six codes in its own words and any other as "XSTS rejected";
  // the code is what the sentence is chosen by.
  test.each<[string, string, RegExp]>([
    ['2148916227', 'XSTS rejected', /banned/],
    ['2148916229', 'XSTS rejected', /parent or guardian/],
    ['2148916233', 'no Xbox account linked to this Microsoft account', /no Xbox account/],
    ['2148916235', 'Xbox Live unavailable in your country', /not available in the country/],
    ['2148916236', 'adult verification required', /adult verification.*South Korea/],
    ['2148916237', 'adult verification required', /adult verification.*South Korea/],
    ['2148916238', 'child account \u2014 needs adult to join Family', /child account.*Family/],
  ])('%s', (code, words, sentence) => {
    const raw = `XSTS error (${code}): ${words}`;
    const f = signInFailure(raw, 'Sign-in failed');
    expect(f.error).toBe(XSTS_REFUSALS[code]);
    expect(f.error).toMatch(sentence);
    expect(f.error).not.toContain(code);
    expect(f.detail).toBe(raw);
  });
});
