import { afterAll, beforeAll, beforeEach, describe, expect, test, vi } from 'vitest';
import { deadAddress, loopback, type Answer, type Seen } from '../../../test/loopback';

const base = vi.hoisted(() => ({ url: 'http://127.0.0.1:9' }));
vi.mock('../../../config', () => ({
  get PANEL_BASE_URL() {
    return base.url;
  },
}));

import { SESSION_KEY } from '../../preferences/store/storedSession';
import {
  PLAY_OFFLINE_HINT, SAVED_SESSION_EXPIRED, createLauncherSessionStore, launcherTokenOf, staleSince, type SessionState,
} from './sessionStore';
import { PreviewOverview } from './previewOverview';

const overview = (token: string) => ({
  session: { token, email: 'al@example.org', username: 'al' },
  servers: [{ id: 's1', name: 'One', status: 'offline' }],
  subscription: { status: 'active', monthlyPriceEur: 5, renewsAt: null, source: 'Stripe' },
});

let route: (req: Seen) => Answer = () => ({ status: 500 });
let server: Awaited<ReturnType<typeof loopback>>;
beforeAll(async () => {
  server = await loopback((req) => route(req));
  base.url = server.url;
});
afterAll(() => server.close());
beforeEach(() => {
  localStorage.clear();
  server.seen.length = 0;
  base.url = server.url;
});

function started() {
  const store = createLauncherSessionStore();
  store.attach();
  return store;
}

async function settled(store: ReturnType<typeof createLauncherSessionStore>): Promise<SessionState> {
  await vi.waitFor(() => expect(store.state.get().status).not.toBe('loading'));
  return store.state.get();
}

const stored = () => {
  const t = localStorage.getItem(SESSION_KEY);
  return t === null ? null : JSON.parse(t);
};

describe('restore at start', () => {
  test.each([
    [null, 'no entry'],
    ['{"source":"guest","session":{"token":"t","email":"e","username":"u"}}', 'unknown source'],
    ['{"source":"api","session":{"token":"t","email":"e"}}', 'session without username'],
    ['{"source":"api","session":{"email":"e","username":"u"}}', 'session without token'],
    ['{broken', 'not JSON'],
  ])('%s -> signed out, no message, record gone (%s)', async (record, _why) => {
    if (record) localStorage.setItem(SESSION_KEY, record);
    const s = await settled(started());
    expect([s.status, s.error, s.source, s.overview]).toEqual(['signed-out', null, null, null]);
    expect(stored()).toBeNull();
    expect(server.seen).toHaveLength(0);
  });

  test('a preview record restores without any request', async () => {
    localStorage.setItem(SESSION_KEY, JSON.stringify({ source: 'preview', session: PreviewOverview.session }));
    const s = await settled(started());
    expect([s.status, s.source, s.overview]).toEqual(['signed-in', 'preview', PreviewOverview]);
    expect(launcherTokenOf(s)).toBeNull();
    expect(server.seen).toHaveLength(0);
  });

  test('an api record fetches the overview and stores the token of its reply', async () => {
    localStorage.setItem(SESSION_KEY, JSON.stringify({ source: 'api', session: { token: 'old', email: 'e', username: 'u' } }));
    route = () => ({ status: 200, body: JSON.stringify(overview('new')) });
    const s = await settled(started());
    expect(server.seen[0].headers.authorization).toBe('Bearer old');
    expect([s.status, s.source, launcherTokenOf(s)]).toEqual(['signed-in', 'api', 'new']);
    expect(stored()).toStrictEqual({ source: 'api', session: overview('new').session });
  });

  test.each([
    [401, '{"error":"expired"}'],
    [403, '{"message":"revoked"}'],
  ])('an api record the panel refuses with %i: record removed, "Saved session expired"', async (status, body) => {
    localStorage.setItem(SESSION_KEY, JSON.stringify({ source: 'api', session: { token: 'old', email: 'e', username: 'u' } }));
    route = () => ({ status, body });
    const s = await settled(started());
    expect([s.status, s.error, s.overview, s.panelUnreachable]).toEqual(['signed-out', SAVED_SESSION_EXPIRED, null, false]);
    expect(stored()).toBeNull();
  });

  const SAVED = { source: 'api', session: { token: 'old', email: 'e', username: 'u' } };
  test.each<[string, Answer | 'dead', string]>([
    ['unreachable', 'dead', "Can't reach the hosting panel. Check your internet connection."],
    ['silent', 'hang', 'The hosting panel did not answer in time. Try again later.'],
    ['failing with 500', { status: 500, body: '{}' }, 'The hosting panel is having problems (HTTP 500). Try again later.'],
    ['answering 503 with a text', { status: 503, body: '{"message":"maintenance"}' }, 'The hosting panel is having problems (HTTP 503): maintenance'],
    ['sending garbage', { status: 200, body: '<html>' }, 'The hosting panel sent a reply that could not be read. Try again later.'],
  ])('an api record whose panel is %s keeps the session, shows the application and says why', async (_what, answer, text) => {
    // Only the silent panel gets a short bound: the others must fail for their own cause.
    const w = window as { __TARNWICK_ENDPOINTS__?: unknown };
    if (answer === 'hang') w.__TARNWICK_ENDPOINTS__ = { REQUEST_BOUND_MS: '50' };
    try {
      localStorage.setItem(SESSION_KEY, JSON.stringify(SAVED));
      route = () => (answer === 'dead' ? { status: 200 } : answer);
      if (answer === 'dead') base.url = await deadAddress();
      const s = await settled(started());
      expect([s.status, s.source, s.panelUnreachable, s.error]).toEqual(['signed-in', 'api', true, `${text} ${PLAY_OFFLINE_HINT}`]);
      expect(s.overview).toStrictEqual({ session: SAVED.session, servers: [], subscription: null });
      expect(launcherTokenOf(s)).toBe('old');
      expect(stored()).toStrictEqual(SAVED);
    } finally {
      delete w.__TARNWICK_ENDPOINTS__;
    }
  });

  test('the retry of an unreachable panel: a failure keeps the notice, an answer restores, a refusal signs out', async () => {
    localStorage.setItem(SESSION_KEY, JSON.stringify(SAVED));
    route = () => ({ status: 502, body: '' });
    const store = started();
    await settled(store);
    expect(store.state.get().panelUnreachable).toBe(true);

    route = () => ({ status: 500, body: '{"error":"still down"}' });
    await store.retryPanel();
    expect(store.state.get()).toMatchObject({
      status: 'signed-in', panelUnreachable: true, refreshing: false,
      error: `The hosting panel is having problems (HTTP 500): still down ${PLAY_OFFLINE_HINT}`,
    });

    route = () => ({ status: 200, body: JSON.stringify(overview('new')) });
    await store.refresh();
    expect(store.state.get()).toMatchObject({ status: 'signed-in', panelUnreachable: false, error: null });
    expect(store.state.get().overview?.servers).toHaveLength(1);
    expect(stored()).toStrictEqual({ source: 'api', session: overview('new').session });
    // Once the panel answered, a retry asks nothing.
    const asked = server.seen.length;
    await store.retryPanel();
    expect(server.seen).toHaveLength(asked);

    localStorage.setItem(SESSION_KEY, JSON.stringify(SAVED));
    route = () => ({ status: 503, body: '' });
    const second = started();
    await settled(second);
    route = () => ({ status: 401, body: '{"error":"expired"}' });
    await second.retryPanel();
    expect(second.state.get()).toMatchObject({ status: 'signed-out', error: SAVED_SESSION_EXPIRED, overview: null, panelUnreachable: false });
    expect(stored()).toBeNull();
  });

  test('a store detached while its restore runs ignores the answer', async () => {
    localStorage.setItem(SESSION_KEY, JSON.stringify({ source: 'api', session: { token: 'old', email: 'e', username: 'u' } }));
    route = () => ({ status: 200, body: JSON.stringify(overview('new')) });
    const store = started();
    store.detach();
    store.attach();
    store.detach();
    await vi.waitFor(() => expect(server.seen).toHaveLength(1));
    await new Promise((r) => setTimeout(r, 50));
    expect(store.state.get().status).toBe('loading');
  });
});

describe('sign-in, preview, sign-out, refresh', () => {
  test('sign-in: login, then the overview with the returned token; the record follows the overview', async () => {
    route = (req) => req.path === '/api/launcher/auth/login'
      ? { status: 200, body: '{"token":"L","email":"al@example.org","username":"al"}' }
      : { status: 200, body: JSON.stringify(overview('O')) };
    const store = started();
    await settled(store);
    const p = store.signIn('al@example.org', 'pw');
    expect(store.state.get().status).toBe('loading');
    await p;
    expect(server.seen.map((r) => r.path)).toEqual(['/api/launcher/auth/login', '/api/launcher/overview']);
    expect(server.seen[1].headers.authorization).toBe('Bearer L');
    expect(store.state.get().status).toBe('signed-in');
    expect(stored()).toStrictEqual({ source: 'api', session: overview('O').session });
  });

  test.each([
    ['login refused', () => ({ status: 401, body: '{"message":"Wrong e-mail or password","error":"E"}' }), 'The hosting panel refused the request (HTTP 401): Wrong e-mail or password'],
    ['overview fails after a good login', (req: Seen) => req.path.endsWith('/login')
      ? { status: 200, body: '{"token":"L","email":"a","username":""}' }
      : { status: 503, body: '{"error":"Panel busy"}' }, 'The hosting panel is having problems (HTTP 503): Panel busy'],
    ['login reply without a token', () => ({ status: 200, body: '{}' }), 'The hosting panel sent a reply that could not be read. Try again later.'],
  ])('%s: signed out with the message, nothing stored', async (_n, r, message) => {
    route = r as (req: Seen) => Answer;
    const store = started();
    await settled(store);
    localStorage.setItem(SESSION_KEY, JSON.stringify({ source: 'preview', session: PreviewOverview.session }));
    await store.signIn('a@b.c', 'pw');
    const s = store.state.get();
    expect([s.status, s.error, s.overview]).toEqual(['signed-out', message, null]);
    expect(stored()).toBeNull();
  });

  test('preview: no request, sample overview, record stored; sign-out clears everything', async () => {
    const store = started();
    await settled(store);
    store.signInPreview();
    expect(store.state.get()).toMatchObject({ status: 'signed-in', source: 'preview', error: null });
    expect(stored()).toStrictEqual({ source: 'preview', session: PreviewOverview.session });
    await store.refresh();
    expect(server.seen).toHaveLength(0);
    store.signOut();
    expect(store.state.get()).toMatchObject({ status: 'signed-out', source: null, overview: null, error: null });
    expect(stored()).toBeNull();
  });

  test('a failed refresh keeps the user signed in with the old overview; the next refresh clears the error', async () => {
    localStorage.setItem(SESSION_KEY, JSON.stringify({ source: 'api', session: { token: 'A', email: 'e', username: 'u' } }));
    route = () => ({ status: 200, body: JSON.stringify(overview('A')) });
    const store = started();
    await settled(store);
    const before = store.state.get().overview;
    route = () => ({ status: 500, body: '{"message":"Overview unavailable"}' });
    await store.refresh();
    expect(store.state.get()).toMatchObject({
      status: 'signed-in', error: 'The hosting panel is having problems (HTTP 500): Overview unavailable', refreshing: false, panelUnreachable: false,
    });
    expect(store.state.get().overview).toBe(before);
    route = () => ({ status: 200, body: JSON.stringify(overview('B')) });
    await store.refresh();
    expect(store.state.get()).toMatchObject({ error: null, refreshing: false });
    expect(launcherTokenOf(store.state.get())).toBe('B');
  });

  test('a failed refresh dates the kept overview by its answer; a good one makes it current again', async () => {
    localStorage.setItem(SESSION_KEY, JSON.stringify({ source: 'api', session: { token: 'A', email: 'e', username: 'u' } }));
    route = () => ({ status: 200, body: JSON.stringify(overview('A')) });
    const store = started();
    const first = await settled(store);
    expect(first.stale).toBe(false);
    expect(first.loadedAt).toEqual(expect.any(Number));
    expect(staleSince(first)).toBeNull();

    // A fault of the panel, a reply that is not an overview, then no panel at all: each kept
    // with the stale mark, so the views say why as the banner does.
    const failures: [() => void | Promise<void>, object][] = [
      [() => { route = () => ({ status: 503, body: '' }); }, { kind: 'status', status: 503 }],
      [() => { route = () => ({ status: 200, body: '<html>' }); }, { kind: 'unreadable' }],
      [async () => { base.url = await deadAddress(); }, { kind: 'offline' }],
    ];
    for (const [fail, cause] of failures) {
      await fail();
      await store.refresh();
      const s = store.state.get();
      expect([s.stale, s.loadedAt, staleSince(s)]).toEqual([true, first.loadedAt, first.loadedAt]);
      expect(s.staleCause).toMatchObject({ service: 'panel', ...cause });
      expect(s.overview).toBe(first.overview);
    }

    base.url = server.url;
    route = () => ({ status: 200, body: JSON.stringify(overview('B')) });
    await store.refresh();
    const after = store.state.get();
    expect(after.stale).toBe(false);
    expect(after.staleCause).toBeNull();
    expect(after.loadedAt).toBeGreaterThanOrEqual(first.loadedAt!);
    expect(staleSince(after)).toBeNull();
    // Signing out and into the preview forgets the date: a sample overview is never dated.
    store.signInPreview();
    expect(staleSince(store.state.get())).toBeNull();
    expect(store.state.get().loadedAt).toBeNull();
  });

  test.each([
    ['answered', 200],
    ['failed', 500],
  ])('a refresh %s after a sign-out neither stores the token again nor changes the signed-out state', async (_w, status) => {
    localStorage.setItem(SESSION_KEY, JSON.stringify({ source: 'api', session: { token: 'A', email: 'e', username: 'u' } }));
    route = () => ({ status: 200, body: JSON.stringify(overview('A')) });
    const store = started();
    await settled(store);
    route = () => ({ status, body: status === 200 ? JSON.stringify(overview('B')) : '{"message":"Overview unavailable"}' });
    const pending = store.refresh();
    store.signOut();
    await pending;
    expect(server.seen).toHaveLength(2);
    expect(store.state.get()).toMatchObject({ status: 'signed-out', source: null, overview: null, error: null, refreshing: false });
    expect(stored()).toBeNull();
  });
});
