import { afterAll, beforeAll, describe, expect, test, vi } from 'vitest';
import { deadAddress, loopback, type Answer } from '../../../test/loopback';

const base = vi.hoisted(() => ({ url: 'http://127.0.0.1:9' }));
vi.mock('../../../config', () => ({
  get PANEL_BASE_URL() {
    return base.url;
  },
}));

import { RemoteFailure } from '../../../lib/remote/failures';
import {
  PanelApiError, type ServerSummary, fetchOverview, fetchServerHealth, isSessionRefused, loginToPanel, panelErrorInfo, panelRequest,
  readLauncherReply, runFixAgent,
} from './panelClient';

const UNREADABLE = 'The hosting panel sent a reply that could not be read. Try again later.';

let next: Answer = { status: 200, body: '{}' };
let server: Awaited<ReturnType<typeof loopback>>;
beforeAll(async () => {
  server = await loopback(() => next);
  base.url = server.url;
});
afterAll(() => server.close());

async function failure(p: Promise<unknown>): Promise<PanelApiError> {
  try {
    await p;
  } catch (e) {
    return e as PanelApiError;
  }
  throw new Error('expected a failure');
}

describe('authenticated panel requests: status x body -> code and message', () => {
  test.each([
    [401, 'Unauthorized', '{"error":"bad token","code":"AGENT_ERROR"}', 'application/json', 'UNAUTHORIZED', 'bad token', '401 wins over a body code'],
    [404, 'Not Found', '{"message":"no such server","code":"AGENT_UPSTREAM"}', 'application/json', 'FORBIDDEN_OR_NOT_FOUND', 'no such server', '404 wins over a body code'],
    [403, 'Forbidden', '{}', 'application/json', 'UNKNOWN', 'Forbidden', '403 is not special; status text as message'],
    [500, 'Internal Server Error', '{"code":"AGENT_UPSTREAM","error":"upstream down"}', 'application/json', 'AGENT_UPSTREAM', 'upstream down', 'agent upstream code'],
    [502, 'Bad Gateway', '{"code":"AGENT_ERROR","message":"agent crashed"}', 'application/json', 'AGENT_ERROR', 'agent crashed', 'agent error code, message when no error'],
    [500, 'Internal Server Error', '{"code":"DB_DOWN"}', 'application/json', 'UNKNOWN', 'Internal Server Error', 'unknown body code'],
    [400, 'Bad Request', '{"message":"m","error":"e"}', 'application/json', 'UNKNOWN', 'e', 'error is read before message'],
    [500, 'Internal Server Error', 'plain failure text', 'text/plain', 'UNKNOWN', 'Internal Server Error', 'plain text body'],
    [500, '', '', 'text/plain', 'UNKNOWN', '', 'empty status text stays empty'],
    [400, 'Bad Request', '{"error":42}', 'application/json', 'UNKNOWN', 'Bad Request', 'a non-text error is not a message'],
  ])('%i %s %s (%s) -> %s %j', async (status, statusText, body, type, code, message) => {
    next = { status, statusText, body, type };
    const e = await failure(panelRequest('tok', '/api/launcher/x'));
    expect(e).toBeInstanceOf(PanelApiError);
    expect(e.name).toBe('PanelApiError');
    expect([e.code, e.message, e.status]).toEqual([code, message, status]);
    expect(e.body).toEqual(type === 'text/plain' ? (body === '' ? null : body) : JSON.parse(body));
  });

  test.each([
    [401, '{"error":"bad token"}', 'The hosting panel refused the request (HTTP 401): bad token'],
    [500, '{"code":"DB_DOWN"}', 'The hosting panel is having problems (HTTP 500). Try again later.'],
    [503, '<html>busy</html>', 'The hosting panel is having problems (HTTP 503). Try again later.'],
    [404, '{"message":"no such server"}', 'The hosting panel refused the request (HTTP 404): no such server'],
  ])('a %i with %s is shown as %j', async (status, body, text) => {
    next = { status, body };
    expect(panelErrorInfo(await failure(panelRequest('tok', '/p'))).message).toBe(text);
  });

  test('a panel that never answers fails within the bound; the fix agent waits until it is cancelled', async () => {
    const w = window as { __TARNWICK_ENDPOINTS__?: unknown };
    w.__TARNWICK_ENDPOINTS__ = { REQUEST_BOUND_MS: '50' };
    try {
      next = 'hang';
      const controller = new AbortController();
      let agentSettled = false;
      const agent = failure(runFixAgent('t', 'srv', { goal: 'g' }, controller.signal)).finally(() => { agentSettled = true; });
      const health = await failure(fetchServerHealth('t', 'srv'));
      expect([health.code, health.status, panelErrorInfo(health).message])
        .toEqual(['NETWORK', 0, 'The hosting panel did not answer in time. Try again later.']);
      expect(agentSettled).toBe(false);
      controller.abort();
      expect((await agent).code).toBe('NETWORK');
    } finally {
      delete w.__TARNWICK_ENDPOINTS__;
    }
  });

  test.each([
    ['', null, 'empty body is null'],
    ['{"overall":"healthy"}', { overall: 'healthy' }, 'JSON body'],
    ['not json', 'not json', 'raw text stays text'],
  ])('200 with %j answers %j (%s)', async (body, expected, _why) => {
    next = { status: 200, body };
    expect(await panelRequest('tok', '/p')).toStrictEqual(expected);
  });

  test('Authorization and Accept replace same-named headers whatever their case', async () => {
    next = { status: 200, body: '{}' };
    await panelRequest('tok-1', '/p', { headers: { authorization: 'Bearer evil', ACCEPT: 'text/html', 'X-Extra': 'kept' } });
    const h = server.seen.at(-1)!.headers;
    expect([h.authorization, h.accept, h['x-extra']]).toEqual(['Bearer tok-1', 'application/json', 'kept']);
  });

  test('server ids travel as one encoded path segment; the agent sends only the goal', async () => {
    next = { status: 200, body: '{}' };
    await fetchServerHealth('t', 'a/b c?');
    expect(server.seen.at(-1)!.path).toBe('/api/launcher/servers/a%2Fb%20c%3F/health');
    await runFixAgent('t', 'srv_1', { goal: 'fix it', extra: 1 } as { goal: string });
    const last = server.seen.at(-1)!;
    expect([last.method, last.path, last.body, last.headers['content-type']]).toEqual(
      ['POST', '/api/launcher/servers/srv_1/agent/run', '{"goal":"fix it"}', 'application/json']);
  });

  test('no answer at all is NETWORK with status 0 and no body', async () => {
    const saved = base.url;
    base.url = await deadAddress();
    try {
      const e = await failure(panelRequest('t', '/p'));
      expect([e.code, e.status, e.body]).toEqual(['NETWORK', 0, null]);
      expect(e.message).toBe("Can't reach the hosting panel. Check your internet connection.");
      expect(panelErrorInfo(e)).toEqual({ code: 'NETWORK', message: e.message });
    } finally {
      base.url = saved;
    }
  });

  test('an aborted request is NETWORK too (callers tell aborts apart by their controller)', async () => {
    next = 'hang';
    const controller = new AbortController();
    const p = failure(fetchServerHealth('t', 'srv', controller.signal));
    setTimeout(() => controller.abort(), 20);
    const e = await p;
    expect(e.code).toBe('NETWORK');
    expect(controller.signal.aborted).toBe(true);
  });
});

function thrown(f: () => unknown): Error {
  try {
    f();
  } catch (e) {
    return e as Error;
  }
  throw new Error('expected a failure');
}

describe('readLauncherReply', () => {
  test('a 2xx JSON object is the reply', () => {
    expect(readLauncherReply({ status: 200, text: '{"token":"t"}' })).toStrictEqual({ token: 't' });
  });

  test.each([
    [200, 'garbage', UNREADABLE, 'unparsable success'],
    [204, '', UNREADABLE, 'empty success'],
    [200, '["token"]', UNREADABLE, 'a success that is not an object'],
    [401, '{"message":"m","error":"e"}', 'The hosting panel refused the request (HTTP 401): m', 'message before error (unlike PanelClient)'],
    [400, '{"error":"e"}', 'The hosting panel refused the request (HTTP 400): e', 'error when no message'],
    [400, '{}', 'The hosting panel refused the request (HTTP 400).', 'status alone'],
    [500, '<html>oops</html>', 'The hosting panel is having problems (HTTP 500). Try again later.', 'unparsable failure'],
    [400, '["message"]', 'The hosting panel refused the request (HTTP 400).', 'array body'],
  ])('%i %j fails with %j (%s)', (status, text, message) => {
    const e = thrown(() => readLauncherReply({ status, text }));
    expect(e).toBeInstanceOf(RemoteFailure);
    expect(e.message).toBe(message);
  });

  test.each([
    [401, true], [403, true], [404, false], [500, false], [503, false],
  ])('a %i answer refuses the session: %s', (status, refused) => {
    expect(isSessionRefused(thrown(() => readLauncherReply({ status, text: '{}' })))).toBe(refused);
  });
});

describe('sign-in and overview replies', () => {
  test('sign-in posts the e-mail and password and keeps only the session fields', async () => {
    next = { status: 200, body: '{"token":"T","email":"a@b.c","username":"al","role":"admin"}' };
    expect(await loginToPanel('a@b.c', ' pw ')).toStrictEqual({ token: 'T', email: 'a@b.c', username: 'al' });
    const last = server.seen.at(-1)!;
    expect([last.method, last.path, JSON.parse(last.body), last.headers['content-type']]).toEqual(
      ['POST', '/api/launcher/auth/login', { email: 'a@b.c', password: ' pw ' }, 'application/json']);
  });

  test.each([
    ['{}', 'no token'],
    ['{"token":5}', 'token not text'],
    ['{"token":""}', 'empty token'],
    ['not json at all', 'unparsable 200'],
  ])('a 2xx sign-in reply with %s is a failure, never "Bearer undefined" (%s)', async (body) => {
    next = { status: 200, body };
    await expect(loginToPanel('a@b.c', 'pw')).rejects.toThrow(UNREADABLE);
  });

  test.each([
    ['{}', 'no session'],
    ['{"session":{"email":"a"}}', 'session without token'],
    ['{"session":"T"}', 'session not an object'],
  ])('a 2xx overview reply with %s is a failure (%s)', async (body) => {
    next = { status: 200, body };
    await expect(fetchOverview({ token: 'T', email: '', username: '' })).rejects.toThrow(UNREADABLE);
  });

  test.each<[string, Partial<ServerSummary>[], string]>([
    ['"x"', [], 'a servers value that is not a list reads as none'],
    ['[null,5,"s",[],{"id":"a"}]', [{ id: 'a' }], 'entries that are not records are dropped, so the frame never reads a field of null'],
    ['[{"name":"no id"},{"id":""},{"id":7}]', [], 'an entry without an id to address it by is dropped'],
    ['[{"id":"b","name":{"x":1},"status":["online"],"playersOnline":"3","playersMax":null,"ramGb":1e999,"ip":5}]',
      [{ id: 'b', name: '', status: '', playersOnline: 0, playersMax: 0, ramGb: 0, ip: '' }],
      'each field is read by its type, so an object where a name belongs never reaches the page'],
  ])('the overview request carries the bearer token; servers %s -> %j (%s)', async (servers, expected) => {
    next = { status: 200, body: `{"session":{"token":"T2","email":"a@b.c","username":"al"},"servers":${servers},"subscription":{"status":"active"}}` };
    const o = await fetchOverview({ token: 'T1', email: '', username: '' });
    expect(server.seen.at(-1)!.headers.authorization).toBe('Bearer T1');
    expect(o.session.token).toBe('T2');
    expect(o.servers).toMatchObject(expected);
    expect(o.servers).toHaveLength(expected.length);
  });

  test.each([
    ['{"status":"active","monthlyPriceEur":"9","renewsAt":5,"source":null}', { status: 'active', monthlyPriceEur: 0, renewsAt: null, source: '' }],
    ['{"status":"active","monthlyPriceEur":4.5,"renewsAt":"2025-02-01","source":"stripe"}', { status: 'active', monthlyPriceEur: 4.5, renewsAt: '2025-02-01', source: 'stripe' }],
    ['"active"', null],
    ['null', null],
  ])('subscription %s reads as %j', async (subscription, expected) => {
    next = { status: 200, body: `{"session":{"token":"T"},"servers":[],"subscription":${subscription}}` };
    const o = await fetchOverview({ token: 'T', email: '', username: '' });
    expect(o.subscription).toEqual(expected);
  });
});
