import { describe, expect, test } from 'vitest';
import { PanelApiError } from '../../session/api/panelClient';
import { durationText, goalToRun, traceChip, traceSummary } from './agentLogic';
import { DEFAULT_AGENT_GOAL, createFixAgentRun, type AgentRunner, type TraceEntry } from './fixAgentRun';

describe('trace rows', () => {
  test.each<[string, TraceEntry, string, string, string]>([
    ['a call shows its arguments', { iteration: 1, kind: 'tool_call', tool: 'read_file', args: { path: 'mods' } }, 'tool: read_file', 'sky', '{"path":"mods"}'],
    ['a call without tool or args', { iteration: 1, kind: 'tool_call' }, 'tool: —', 'sky', 'null'],
    ['a result shows its result', { iteration: 2, kind: 'tool_result', tool: 'validate', result: 'ok' }, 'result: validate', 'emerald', '"ok"'],
    ['a result without one', { iteration: 2, kind: 'tool_result', tool: 'validate' }, 'result: validate', 'emerald', 'null'],
    ['text wins over args', { iteration: 3, kind: 'tool_call', tool: 't', text: 'thinking', args: [1] }, 'tool: t', 'sky', 'thinking'],
    ['an empty text still counts', { iteration: 3, kind: 'assistant_text', text: '', result: 5 }, 'assistant', 'ember', ''],
    ['an error', { iteration: 4, kind: 'error', text: 'boom' }, 'error', 'rose', 'boom'],
    ['an unknown kind', { iteration: 5, kind: 'mystery' }, 'error', 'ember', 'null'],
  ])('%s', (_what, entry, label, tone, summary) => {
    expect(traceChip(entry)).toEqual({ label, tone });
    expect(traceSummary(entry)).toBe(summary);
  });

  test('goal and duration', () => {
    expect(goalToRun('   ')).toBe(DEFAULT_AGENT_GOAL);
    expect(goalToRun('  fix mixins ')).toBe('fix mixins');
    expect(durationText(12, 8.44)).toBe('12 iterations · 8.4 s');
    expect(durationText(1, 8.45)).toBe('1 iterations · 8.4 s');
  });
});

interface Pending { resolve(v: unknown): void; reject(e: unknown): void; signal: AbortSignal; token: string }
function runner() {
  const calls: Pending[] = [];
  const run: AgentRunner = (token, _id, _body, signal) => new Promise((resolve, reject) => calls.push({ resolve, reject, signal, token }));
  return { calls, run };
}
const flush = () => new Promise((r) => setTimeout(r, 0));
const result = { iterations: 3, durationSeconds: 4, hitBudget: false, finalText: 'ok', trace: [] };

describe('agent run', () => {
  test('without a token the run fails at once as UNAUTHORIZED', async () => {
    const store = createFixAgentRun(() => null, runner().run);
    await store.start('s1', { goal: 'g' });
    expect(store.state.get()).toEqual({ kind: 'error', serverId: 's1', code: 'UNAUTHORIZED', message: 'Sign in to run the modpack agent.' });
  });

  test('start reads the token current at the time of the start', async () => {
    let token: string | null = null;
    const r = runner();
    const store = createFixAgentRun(() => token, r.run);
    token = 'later-token';
    void store.start('s1', { goal: 'g' });
    expect(r.calls[0].token).toBe('later-token');
  });

  test.each<[string, unknown, object]>([
    ['a panel error keeps its code and text', new PanelApiError('FORBIDDEN_OR_NOT_FOUND', 'server not found', 404, {}), { code: 'FORBIDDEN_OR_NOT_FOUND', message: 'server not found' }],
    ['another Error is UNKNOWN with its text', new Error('bad json'), { code: 'UNKNOWN', message: 'bad json' }],
    ['a failure without a text', 'x', { code: 'UNKNOWN', message: 'Agent run failed' }],
  ])('%s', async (_what, failure, fields) => {
    const r = runner();
    const store = createFixAgentRun(() => 't', r.run);
    const done = store.start('s1', { goal: 'g' });
    r.calls[0].reject(failure);
    await done;
    expect(store.state.get()).toEqual({ kind: 'error', serverId: 's1', ...fields });
  });

  test('cancel aborts and drops the answer; reset forgets the run without aborting it, and its answer is dropped too', async () => {
    const r = runner();
    const store = createFixAgentRun(() => 't', r.run);
    void store.start('s1', { goal: 'g' });
    store.cancel();
    expect(r.calls[0].signal.aborted).toBe(true);
    r.calls[0].resolve(result);
    await flush();
    expect(store.state.get()).toEqual({ kind: 'idle' });

    void store.start('s1', { goal: 'g' });
    store.reset();
    expect(r.calls[1].signal.aborted).toBe(false);
    r.calls[1].resolve(result);
    await flush();
    expect(store.state.get()).toEqual({ kind: 'idle' });
  });

  test('a second start aborts the first; only the second answer shows', async () => {
    const r = runner();
    const store = createFixAgentRun(() => 't', r.run);
    void store.start('s1', { goal: 'g' });
    void store.start('s2', { goal: 'g' });
    expect(r.calls[0].signal.aborted).toBe(true);
    r.calls[1].resolve({ ...result, finalText: 'second' });
    r.calls[0].resolve({ ...result, finalText: 'first' });
    await flush();
    expect(store.state.get()).toMatchObject({ kind: 'done', serverId: 's2', result: { finalText: 'second' } });
  });
});
