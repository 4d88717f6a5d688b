import { describe, expect, test } from 'vitest';
import { signInFailure } from './signInFailure';

describe('sign-in failures name Microsoft sign-in and the cause, the raw words beneath', () => {
  test.each<[string, unknown, string, boolean]>([
    ['no connection', "device code request: error sending the request: Couldn't connect to server (Failed to connect to 127.0.0.1 port 9)",
      "Can't reach Microsoft sign-in. Check your internet connection.", true],
    ['no answer in time', 'token poll: request timed out: no data received for 60 s', 'Microsoft sign-in did not answer in time. Try again later.', true],
    ['a server fault', 'xsts http 503 Service Unavailable: "busy"', 'Microsoft sign-in is having problems (HTTP 503). Try again later.', true],
    ['a refused request', 'device code error (400 Bad Request): "{}"', 'Microsoft sign-in refused the request (HTTP 400).', true],
    ['a reply that cannot be read', 'bad device code body: expected an object at line 1, column 1: "<html>"',
      'Microsoft sign-in sent a reply that could not be read. Try again later.', true],
    ['an error object', new Error('refresh request: error sending the request: Could not resolve host'),
      "Can't reach Microsoft sign-in. Check your internet connection.", true],
    ['a refusal meant for the user stays', 'This Microsoft account does not own Minecraft Java Edition.',
      'This Microsoft account does not own Minecraft Java Edition.', false],
    ['nothing to say', '  ', 'Sign-in failed', false],
  ])('%s', (_why, raw, text, hasDetail) => {
    const f = signInFailure(raw, 'Sign-in failed');
    expect(f.error).toBe(text);
    expect(f.detail).toBe(hasDetail ? (raw instanceof Error ? raw.message : raw) : undefined);
  });
});
