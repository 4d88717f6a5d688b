import { afterAll, afterEach, beforeEach, describe, expect, test } from 'vitest';
import { closeBrowser, fixtures, openApp, type AppSession, type OpenOptions } from './support/harness';
import { apiStorage, incident, overview, previewStorage, routeOverview, server } from './support/accountFixtures';

const TOKEN = 'tok-servers-8812';
const servers = [
  server('srv_a', { name: 'Alpha Forge', software: 'Forge', status: 'online', ramGb: 0.75, ip: 'alpha.play.example' }),
  server('srv_b', { name: 'Beta', status: 'offline', ramGb: 1.5, ip: '10.20.30.40:25565' }),
  server('srv/c', { name: 'Gamma', status: 'provisioning', ramGb: 8 }),
];

let app: AppSession | null = null;
async function open(opts: OpenOptions) {
  app = await openApp(opts);
  await app.page.getByTestId('servers-view').waitFor();
  return app;
}
beforeEach(() => fixtures.panel.reset());
afterEach(async () => {
  const s = app;
  app = null;
  if (!s) return;
  await s.close();
  expect(s.foreign).toEqual([]);
  expect(s.console.filter((l) => l.startsWith('pageerror') || l.includes(TOKEN))).toEqual([]);
});
afterAll(closeBrowser);

async function openSignedIn() {
  await routeOverview(fixtures.panel, overview(TOKEN, servers));
  return open({ bridge: false, storage: apiStorage(TOKEN, 'servers') });
}
const cardNames = async (s: AppSession) => s.page.getByTestId('server-card').locator('h3').allInnerTexts();

describe('server list', { timeout: 60_000 }, () => {
  test('filters, search over the address, RAM texts, copy and the panel page', async () => {
    const s = await openSignedIn();
    const { page } = s;
    expect(await cardNames(s)).toEqual(['Alpha Forge', 'Beta', 'Gamma']);
    expect(await page.getByTestId('server-card').nth(0).innerText()).toContain('768 MB RAM');
    expect(await page.getByTestId('server-card').nth(1).innerText()).toContain('1.5 GB RAM');
    expect(await page.getByTestId('server-card').nth(2).innerText()).toContain('8 GB RAM');

    await page.getByRole('button', { name: 'Offline', exact: true }).click();
    expect(await cardNames(s)).toEqual(['Beta']);
    await page.getByRole('button', { name: 'All', exact: true }).click();
    const search = page.getByLabel('Search');
    await search.fill('  10.20.30 ');
    expect(await cardNames(s)).toEqual(['Beta']);
    await search.fill('FORGE');
    expect(await cardNames(s)).toEqual(['Alpha Forge']);
    await page.getByRole('button', { name: 'Provisioning', exact: true }).click();
    expect(await page.getByTestId('no-matching').innerText()).toContain('No provisioning servers');
    expect(await page.getByTestId('host-another').count()).toBe(1);
    await search.fill('');

    await page.getByRole('button', { name: 'All', exact: true }).click();
    await page.getByTestId('server-card').nth(0).getByRole('button', { name: 'Copy IP' }).click();
    await page.getByText('Copied IP').waitFor();
  });

  test('an account with no servers shows only the hosting offer, whatever the search', async () => {
    await routeOverview(fixtures.panel, overview(TOKEN, []));
    const s = await open({ bridge: false, storage: apiStorage(TOKEN, 'servers') });
    await s.page.getByLabel('Search').fill('anything');
    await s.page.getByTestId('hosting-offer').waitFor();
    expect(await s.page.getByRole('button', { name: 'All', exact: true }).count()).toBe(0);
    expect(await s.page.getByTestId('host-another').count()).toBe(0);
    expect(await s.page.getByTestId('hosting-offer').innerText()).toContain(new URL(fixtures.panel.url).host);
  });

  test('a preview session has no Health or Fix agent buttons', async () => {
    const { page } = await open({ bridge: false, storage: previewStorage('servers') });
    expect(await page.getByTestId('server-card').count()).toBe(2);
    expect(await page.getByRole('button', { name: 'Health' }).count()).toBe(0);
    expect(await page.getByRole('button', { name: 'Fix agent' }).count()).toBe(0);
  });
});

describe('server health', () => {
  test('two active and seven resolved incidents: headings, five resolved rows, labels, suggestion, detail as text', async () => {
    const resolved = Array.from({ length: 7 }, (_, i) => incident(`r${i}`, { resolvedAt: '2026-01-02T00:00:00Z', severity: 'info' }));
    resolved[0] = incident('r0', { resolvedAt: null, type: 'disk_full', severity: 'info' });
    await fixtures.panel.route({
      method: 'GET', path: '/api/launcher/servers/srv_a/health', body: {
        overall: 'warning',
        active: [
          incident('a1', { type: 'oom_cycle', severity: 'critical', autoFixApplied: 'raise_xmx', detail: { autoFix: { suggestion: 'Raise Xmx to 6G' }, suggestion: 'ignored', html: '<img src=x onerror=alert(1)>' } }),
          incident('a2', { type: 'tick_lag' }),
        ],
        recentResolved: resolved,
      },
    });
    const s = await openSignedIn();
    const card = s.page.getByTestId('server-card').nth(0);
    await card.getByRole('button', { name: 'Health' }).click();
    const panel = card.getByTestId('health-panel');
    await panel.and(s.page.locator('[data-state=content]')).waitFor();
    expect(await panel.getByTestId('health-overall').innerText()).toBe('Warning');
    const headings = await panel.locator('h4').evaluateAll((els) => els.map((e) => e.textContent));
    expect(headings).toEqual(['Active (2)', 'Recently resolved (7)']);
    expect(await panel.locator('[data-testid=incident-row][data-resolved=true]').count()).toBe(5);
    expect(await panel.getByTestId('incident-label').allInnerTexts()).toEqual([
      'Out of memory', 'Tick lag', 'disk_full', 'Tick lag', 'Tick lag', 'Tick lag', 'Tick lag',
    ]);
    const rows = panel.getByTestId('incident-row');
    expect(await rows.nth(2).innerText()).toContain('Detected');
    expect(await rows.nth(3).innerText()).toContain('Resolved');
    expect(await rows.nth(0).getByText('Auto-fixed').getAttribute('title')).toBe('Panel applied: raise_xmx');
    await rows.nth(0).getByRole('button', { name: 'Expand' }).click();
    const detail = await rows.nth(0).getByTestId('incident-detail').innerText();
    expect(detail).toContain('Suggestion: Raise Xmx to 6G');
    expect(detail).toContain('"html": "<img src=x onerror=alert(1)>"');
    expect(await rows.nth(0).locator('img').count()).toBe(0);
    const log = await fixtures.panel.requests();
    expect(log.find((r) => r.path.endsWith('/health'))?.headers.authorization).toBe(`Bearer ${TOKEN}`);
  });

  test('a refused health request shows the panel\'s text; Retry asks again with the id as one path segment', async () => {
    await fixtures.panel.route({ method: 'GET', path: '/api/launcher/servers/srv%2Fc/health', status: 404, body: { error: 'server not found' } });
    const s = await openSignedIn();
    const card = s.page.getByTestId('server-card').nth(2);
    await card.getByRole('button', { name: 'Health' }).click();
    await card.getByText('server not found').waitFor();
    await fixtures.panel.route({ method: 'GET', path: '/api/launcher/servers/srv%2Fc/health', body: { overall: 'healthy', active: [], recentResolved: [] } });
    await card.getByRole('button', { name: 'Retry' }).click();
    await card.getByText('No incidents on record. The panel watchdogs are keeping an eye out.').waitFor();
    expect(await card.getByTestId('health-overall').innerText()).toBe('Healthy');
  });
});

describe('fix agent', { timeout: 60_000 }, () => {
  const result = {
    iterations: 12, durationSeconds: 8.44, hitBudget: true, finalText: 'Removed a broken mixin.\nValidate is green.',
    trace: [
      { iteration: 1, kind: 'tool_call', tool: 'read_file', args: { path: 'logs/latest.log' } },
      { iteration: 1, kind: 'tool_call' },
      { iteration: 2, kind: 'tool_result', tool: 'read_file', result: { lines: 2 } },
      { iteration: 3, kind: 'assistant_text', text: '<b>not bold</b>' },
      { iteration: 4, kind: 'mystery' },
    ],
  };
  const agentPath = '/api/launcher/servers/srv_a/agent/run';

  async function openDrawer() {
    const s = await openSignedIn();
    await s.page.getByTestId('server-card').nth(0).getByRole('button', { name: 'Fix agent' }).click();
    const drawer = s.page.getByTestId('agent-drawer');
    await drawer.waitFor();
    return { s, drawer };
  }

  test('a blank goal runs the default; the result shows its summary and trace as text', async () => {
    await fixtures.panel.route({ method: 'POST', path: agentPath, body: result });
    const { s, drawer } = await openDrawer();
    expect(await drawer.getByRole('heading').first().innerText()).toBe('Alpha Forge');
    await drawer.getByLabel('Goal').fill('   ');
    await drawer.getByRole('button', { name: 'Run agent' }).click();
    await drawer.getByTestId('agent-result').waitFor();
    const sent = (await fixtures.panel.requests()).find((r) => r.path === agentPath)!;
    expect(JSON.parse(sent.body)).toStrictEqual({ goal: 'Make the pack boot validate=ok.' });
    expect(sent.headers.authorization).toBe(`Bearer ${TOKEN}`);
    expect(await drawer.getByTestId('agent-duration').innerText()).toBe('12 iterations · 8.4 s');
    expect(await drawer.getByText('Hit budget').count()).toBe(1);
    expect(await drawer.getByTestId('agent-final').innerText()).toBe('Removed a broken mixin.\nValidate is green.');
    expect(await drawer.getByTestId('trace-chip').allInnerTexts()).toEqual(['tool: read_file', 'tool: —', 'result: read_file', 'assistant', 'error']);
    expect(await drawer.getByTestId('trace-summary').allInnerTexts()).toEqual([
      '{"path":"logs/latest.log"}', 'null', '{"lines":2}', '<b>not bold</b>', 'null',
    ]);
    expect(await drawer.getByTestId('trace-chip').nth(4).getAttribute('data-tone')).toBe('ember');
    await drawer.getByTestId('trace-entry').nth(3).locator('button').click();
    expect(await drawer.getByTestId('trace-detail').innerText()).toContain('"text": "<b>not bold</b>"');
    expect(await drawer.locator('b').count()).toBe(0);
    // The typed goal goes back to the default when the drawer closes.
    await drawer.getByLabel('Goal').fill('fix the mixins');
    await drawer.getByRole('button', { name: 'Close' }).click();
    await drawer.waitFor({ state: 'detached' });
    await s.page.getByTestId('server-card').nth(0).getByRole('button', { name: 'Fix agent' }).click();
    expect(await s.page.getByTestId('agent-drawer').getByLabel('Goal').inputValue()).toBe('Make the pack boot validate=ok.');
    expect(await s.page.getByTestId('agent-result').count()).toBe(0);
  });

  test.each([
    [404, { error: 'server not found' }, 'FORBIDDEN_OR_NOT_FOUND', "This server isn't owned by your account, or it has been deleted.", 'server not found'],
    [502, { code: 'AGENT_UPSTREAM', error: 'provider 529' }, 'AGENT_UPSTREAM', 'The LLM provider is unavailable or out of credits right now. Try again in a few minutes.', 'provider 529'],
  ])('a %i answer shows its code, explanation and the panel\'s text', async (status, body, code, explanation, message) => {
    await fixtures.panel.route({ method: 'POST', path: agentPath, status, body });
    const { drawer } = await openDrawer();
    await drawer.getByRole('button', { name: 'Run agent' }).click();
    const error = drawer.getByTestId('agent-error');
    await error.waitFor();
    expect(await error.innerText()).toContain(`Run failed (${code})`);
    expect(await error.getByTestId('agent-error-explanation').innerText()).toBe(explanation);
    expect(await error.getByTestId('agent-error-message').innerText()).toBe(message);
  });

  test('during a run the backdrop does nothing; "Cancel run" returns to the idle drawer and the aborted request shows nothing', async () => {
    // The panel never answers: the run lasts until the user cancels it (a late answer is
    // dropped as well, which the store's own tests show).
    await fixtures.panel.route({ method: 'POST', path: agentPath, hang: true });
    const { s, drawer } = await openDrawer();
    await drawer.getByRole('button', { name: 'Run agent' }).click();
    await drawer.getByTestId('agent-working').waitFor();
    expect(await drawer.getByLabel('Goal').isDisabled()).toBe(true);
    await s.page.mouse.click(20, 400);
    await s.page.keyboard.press('Escape');
    expect(await s.page.getByTestId('agent-drawer').count()).toBe(1);
    await drawer.getByRole('button', { name: 'Cancel run' }).click();
    await drawer.getByRole('button', { name: 'Run agent' }).waitFor();
    // The aborted request fails at once (as a network failure); it must not show as an error.
    await s.page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
    // Cancelling starts nothing new, though "Run agent" takes the place of "Cancel run".
    expect((await fixtures.panel.requests()).filter((r) => r.path === agentPath)).toHaveLength(1);
    expect(await drawer.getByTestId('agent-result').count()).toBe(0);
    expect(await drawer.getByTestId('agent-error').count()).toBe(0);
  });
});
