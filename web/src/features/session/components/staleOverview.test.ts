import { describe, expect, test } from 'vitest';
import type { FailureFacts } from '../../../lib/remote/failures';
import { staleOverviewText } from './StaleOverview';

describe('the stale-overview notice says how the last refresh failed', () => {
  const panel = (f: Omit<FailureFacts, 'service'>): FailureFacts => ({ service: 'panel', ...f });
  test.each<[FailureFacts | null, string, string]>([
    [panel({ kind: 'offline' }), 'The hosting panel did not answer the last refresh', 'no connection: it did not answer'],
    [panel({ kind: 'timeout' }), 'The hosting panel did not answer the last refresh', 'no answer in time'],
    [panel({ kind: 'status', status: 503 }), 'The hosting panel had problems at the last refresh (HTTP 503)', 'it answered, with a fault of its own'],
    [panel({ kind: 'status', status: 403, serviceMessage: 'Forbidden' }), 'The hosting panel refused the last refresh (HTTP 403)', 'it answered, refusing the request'],
    [panel({ kind: 'unreadable' }), "The hosting panel's reply to the last refresh could not be read", 'it answered with something that is not an overview'],
    [null, 'The last refresh from the hosting panel failed', 'a cause not kept claims nothing about it'],
  ])('%o -> %s (%s)', (cause, why, _reason) => {
    const text = staleOverviewText('10:42', cause);
    expect(text).toBe(`Shown as of 10:42. ${why}, so this may have changed since.`);
  });
});
