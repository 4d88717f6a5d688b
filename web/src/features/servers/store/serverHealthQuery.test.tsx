import { act, renderHook } from '@testing-library/react';
import { describe, expect, test } from 'vitest';
import { PanelApiError } from '../../session/api/panelClient';
import { PREVIEW_HEALTH_ERROR, useServerHealthQuery, type HealthFetcher } from './serverHealthQuery';

const healthy = { overall: 'healthy', active: [], recentResolved: [] };

// A fetcher whose answers the test settles; an abort fails the request the way a real fetch
// does through the panel client: as a NETWORK error.
function scripted() {
  const calls: { resolve(v: unknown): void; reject(e: unknown): void; signal: AbortSignal }[] = [];
  const fetcher: HealthFetcher = (_t, _id, signal) => new Promise((resolve, reject) => {
    calls.push({ resolve, reject, signal });
    signal.addEventListener('abort', () => reject(new PanelApiError('NETWORK', 'signal is aborted without reason', 0, null)));
  });
  return { calls, fetcher };
}

describe('server health query', () => {
  test('closing the box aborts the request; its failure is dropped and the next opening keeps the last health until the answer', async () => {
    const f = scripted();
    const { result, rerender } = renderHook(({ open }) => useServerHealthQuery('tok', 'srv', open, f.fetcher), { initialProps: { open: true } });
    await act(async () => f.calls[0].resolve(healthy));
    expect(result.current).toMatchObject({ health: healthy, loading: false, error: null });

    await act(async () => { void result.current.refresh(); });
    expect(f.calls[0].signal.aborted).toBe(false);
    rerender({ open: false });
    await act(async () => undefined);
    expect(f.calls[1].signal.aborted).toBe(true);
    // The abort's NETWORK failure must not land as an error.
    expect(result.current.error).toBeNull();
    expect(result.current.health).toEqual(healthy);

    rerender({ open: true });
    expect(result.current).toMatchObject({ health: healthy, loading: true, error: null });
    await act(async () => f.calls[2].resolve({ ...healthy, overall: 'critical' }));
    expect(result.current.health?.overall).toBe('critical');
  });

  test('a refresh overtakes the request in flight: the older answer never overwrites the newer', async () => {
    const calls: { resolve(v: unknown): void }[] = [];
    const fetcher: HealthFetcher = () => new Promise((resolve) => calls.push({ resolve }));
    const { result } = renderHook(() => useServerHealthQuery('tok', 'srv', true, fetcher));
    await act(async () => { void result.current.refresh(); });
    await act(async () => calls[1].resolve({ ...healthy, overall: 'warning' }));
    await act(async () => calls[0].resolve({ ...healthy, overall: 'critical' }));
    expect(result.current.health?.overall).toBe('warning');
  });

  test.each<[string, unknown, object]>([
    ['a panel error', new PanelApiError('FORBIDDEN_OR_NOT_FOUND', 'server not found', 404, null), { code: 'FORBIDDEN_OR_NOT_FOUND', message: 'server not found' }],
    ['an error without a message', new Error(''), { code: 'UNKNOWN', message: 'Failed to load health' }],
  ])('%s becomes the error pair', async (_what, failure, error) => {
    const fetcher: HealthFetcher = () => Promise.reject(failure);
    const { result } = renderHook(() => useServerHealthQuery('tok', 'srv', true, fetcher));
    await act(async () => undefined);
    expect(result.current).toMatchObject({ health: null, loading: false, error });
  });

  test('without a token an open box reports the preview error and asks nothing', async () => {
    let asked = 0;
    const fetcher: HealthFetcher = async () => { asked += 1; return healthy; };
    const { result } = renderHook(() => useServerHealthQuery(null, 'srv', true, fetcher));
    await act(async () => undefined);
    expect(result.current.error).toEqual(PREVIEW_HEALTH_ERROR);
    expect(asked).toBe(0);
  });
});
