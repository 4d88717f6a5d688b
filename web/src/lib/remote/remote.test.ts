import http from 'node:http';
import type { AddressInfo } from 'node:net';
import { afterAll, afterEach, beforeAll, describe, expect, test } from 'vitest';
import { deadAddress } from '../../test/loopback';
import { REQUEST_BOUND_MS, boundedFetch, getJson, requestBoundMs } from './boundedFetch';
import { RemoteFailure, failureText, isAbort, remoteFailureText, type FailureFacts } from './failures';

describe('failure texts', () => {
  test.each<[FailureFacts, string]>([
    [{ service: 'mod-platform', kind: 'offline' }, "Can't reach the mod platform. Check your internet connection."],
    [{ service: 'panel', kind: 'offline' }, "Can't reach the hosting panel. Check your internet connection."],
    [{ service: 'avatar', kind: 'offline' }, "Can't reach the avatar service. Check your internet connection."],
    [{ service: 'mod-platform', kind: 'timeout' }, 'The mod platform did not answer in time. Try again later.'],
    [{ service: 'panel', kind: 'unreadable' }, 'The hosting panel sent a reply that could not be read. Try again later.'],
    [{ service: 'mod-platform', kind: 'status', status: 503 }, 'The mod platform is having problems (HTTP 503). Try again later.'],
    [{ service: 'mod-platform', kind: 'status', status: 404, serviceMessage: 'The requested project was not found' },
      'The mod platform refused the request (HTTP 404): The requested project was not found'],
    [{ service: 'panel', kind: 'status', status: 400 }, 'The hosting panel refused the request (HTTP 400).'],
    [{ service: 'panel', kind: 'status', status: 500, serviceMessage: '  line one\n\tline two ' }, 'The hosting panel is having problems (HTTP 500): line one line two'],
    [{ service: 'panel', kind: 'status', status: 502, serviceMessage: '   ' }, 'The hosting panel is having problems (HTTP 502). Try again later.'],
    [{ service: 'panel', kind: 'status', status: 500, serviceMessage: 'x'.repeat(1000) }, `The hosting panel is having problems (HTTP 500): ${'x'.repeat(299)}…`],
  ])('%j -> %j', (facts, text) => {
    expect(failureText(facts)).toBe(text);
    expect(new RemoteFailure(facts).message).toBe(text);
  });

  test.each<[unknown, string]>([
    [new RemoteFailure({ service: 'panel', kind: 'timeout' }), 'The hosting panel did not answer in time. Try again later.'],
    [new TypeError('Load failed'), "Can't reach the mod platform. Check your internet connection."],
    [new SyntaxError('The string did not match the expected pattern.'), "Can't reach the mod platform. Check your internet connection."],
    ['Failed to fetch', "Can't reach the mod platform. Check your internet connection."],
  ])('a caught %s never shows the web view\'s own text', (err, text) => {
    expect(remoteFailureText(err, 'mod-platform')).toBe(text);
  });
});

describe('the time bound', () => {
  afterEach(() => {
    delete (window as { __TARNWICK_ENDPOINTS__?: unknown }).__TARNWICK_ENDPOINTS__;
  });
  test.each<[unknown, number]>([
    [undefined, 20_000],
    [{ MODRINTH_API: 'http://127.0.0.1:1/v2' }, 20_000],
    [{ REQUEST_BOUND_MS: '1500' }, 1500],
    [{ REQUEST_BOUND_MS: 1500 }, 20_000],
    [{ REQUEST_BOUND_MS: '0' }, 20_000],
    [{ REQUEST_BOUND_MS: '-5' }, 20_000],
    [{ REQUEST_BOUND_MS: '1e9' }, 20_000],
    [{ REQUEST_BOUND_MS: '99999999' }, 20_000],
    ['REQUEST_BOUND_MS=5', 20_000],
  ])('handed %j -> %i ms', (handed, ms) => {
    if (handed !== undefined) (window as { __TARNWICK_ENDPOINTS__?: unknown }).__TARNWICK_ENDPOINTS__ = handed;
    expect(REQUEST_BOUND_MS).toBe(20_000);
    expect(requestBoundMs()).toBe(ms);
  });
});

// A loopback service whose answers a test picks by path.
type Handler = (req: http.IncomingMessage, res: http.ServerResponse) => void;
const handlers: Record<string, Handler> = {
  '/json': (_q, r) => r.writeHead(200, { 'Content-Type': 'application/json' }).end('{"hits":[1,2]}'),
  '/malformed': (_q, r) => r.writeHead(200, { 'Content-Type': 'application/json' }).end('{"hits":[1,'),
  '/html-503': (_q, r) => r.writeHead(503, { 'Content-Type': 'text/html' }).end('<html>down</html>'),
  '/json-404': (_q, r) => r.writeHead(404, { 'Content-Type': 'application/json' }).end('{"error":"not_found","description":"no such project"}'),
  '/hang': () => {},
  '/big-declared': (_q, r) => r.writeHead(200, { 'Content-Length': '5000' }).end('x'.repeat(5000)),
  '/big-chunked': (_q, r) => {
    r.writeHead(200, { 'Content-Type': 'application/json' });
    for (let i = 0; i < 10; i += 1) r.write('y'.repeat(1000));
    r.end();
  },
  '/half-then-silence': (_q, r) => {
    r.writeHead(200, { 'Content-Type': 'application/json' });
    r.write('{"hits":[');
  },
  '/half-then-drop': (_q, r) => {
    r.writeHead(200, { 'Content-Type': 'application/json', 'Content-Length': '100' });
    r.write('{"hits":[', () => r.socket?.destroy());
  },
};
let server: http.Server;
let base = '';
beforeAll(async () => {
  server = http.createServer((req, res) => handlers[new URL(req.url ?? '/', 'http://x').pathname]?.(req, res));
  await new Promise<void>((r) => server.listen(0, '127.0.0.1', r));
  base = `http://127.0.0.1:${(server.address() as AddressInfo).port}`;
});
afterAll(() => new Promise<void>((r) => {
  server.closeAllConnections();
  server.close(() => r());
}));

async function failureOf(p: Promise<unknown>): Promise<unknown> {
  try {
    await p;
  } catch (e) {
    return e;
  }
  throw new Error('expected a failure');
}

describe('bounded requests', () => {
  test('a reply within the bounds is read whole, a failure status included', async () => {
    expect(await boundedFetch(`${base}/json`, {}, { service: 'mod-platform' })).toStrictEqual({ status: 200, statusText: 'OK', ok: true, text: '{"hits":[1,2]}' });
    expect(await boundedFetch(`${base}/html-503`, {}, { service: 'mod-platform' })).toMatchObject({ status: 503, ok: false, text: '<html>down</html>' });
  });

  test.each<[string, string, Parameters<typeof boundedFetch>[2], string]>([
    ['nothing listens', 'dead', { service: 'mod-platform' }, "Can't reach the mod platform. Check your internet connection."],
    ['no answer', '/hang', { service: 'panel', timeoutMs: 60 }, 'The hosting panel did not answer in time. Try again later.'],
    ['half a body, then silence', '/half-then-silence', { service: 'panel', timeoutMs: 60 }, 'The hosting panel did not answer in time. Try again later.'],
    ['half a body, then a dropped connection', '/half-then-drop', { service: 'mod-platform' }, "Can't reach the mod platform. Check your internet connection."],
    ['a declared size over the bound', '/big-declared', { service: 'mod-platform', maxBytes: 4096 }, 'The mod platform sent a reply that could not be read. Try again later.'],
    ['a streamed size over the bound', '/big-chunked', { service: 'mod-platform', maxBytes: 4096 }, 'The mod platform sent a reply that could not be read. Try again later.'],
  ])('%s', async (_what, path, bounds, text) => {
    const url = path === 'dead' ? `${await deadAddress()}/x` : `${base}${path}`;
    const e = await failureOf(boundedFetch(url, {}, bounds));
    expect(e).toBeInstanceOf(RemoteFailure);
    expect((e as Error).message).toBe(text);
  });

  test('the caller\'s abort, before or during the request, is an AbortError and no failure text', async () => {
    const before = new AbortController();
    before.abort();
    expect(isAbort(await failureOf(boundedFetch(`${base}/json`, { signal: before.signal }, { service: 'panel' })))).toBe(true);
    const during = new AbortController();
    const p = failureOf(boundedFetch(`${base}/hang`, { signal: during.signal }, { service: 'panel', timeoutMs: null }));
    setTimeout(() => during.abort(), 20);
    expect(isAbort(await p)).toBe(true);
  });

  test.each<[string, string]>([
    ['/json-404', 'The mod platform refused the request (HTTP 404): no such project'],
    ['/html-503', 'The mod platform is having problems (HTTP 503). Try again later.'],
    ['/malformed', 'The mod platform sent a reply that could not be read. Try again later.'],
  ])('a JSON request to %s fails with %j', async (path, text) => {
    expect(((await failureOf(getJson(`${base}${path}`, 'mod-platform'))) as Error).message).toBe(text);
  });
});
