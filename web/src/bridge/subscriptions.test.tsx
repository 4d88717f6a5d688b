import { StrictMode } from 'react';
import { act, render } from '@testing-library/react';
import { afterEach, describe, expect, test, vi } from 'vitest';
import { holdSubscriptions, useBridgeEvent } from './subscriptions';
import { onLaunchLine } from './events';
import type { TarnwickBridge } from './types';

// A bridge whose listen() resolves only when the test says so, to reproduce unmounts that
// happen before the shell confirmed a subscription.
function deferredBridge() {
  const live = new Map<number, (m: unknown) => void>();
  const waiting: (() => void)[] = [];
  let next = 1;
  const bridge = {
    currentWindow: { label: 'main' },
    invoke: vi.fn(),
    listen: vi.fn((_event: string, handler: (m: unknown) => void) => new Promise((resolve) => {
      waiting.push(() => {
        const id = next++;
        live.set(id, handler);
        resolve(async () => {
          live.delete(id);
        });
      });
    })),
  } as unknown as TarnwickBridge;
  return {
    bridge,
    live,
    async confirmAll() {
      await act(async () => {
        while (waiting.length) waiting.shift()!();
        await Promise.resolve();
        await Promise.resolve();
      });
    },
    emit(payload: unknown) {
      for (const [id, h] of live) h({ event: 'launch:line', id, payload });
    },
  };
}

afterEach(() => {
  delete window.__TARNWICK__;
});

function Probe({ onLine }: { onLine: (p: unknown) => void }) {
  useBridgeEvent(onLaunchLine, onLine);
  return null;
}

describe('subscription recipe', () => {
  test('StrictMode mount, unmount, mount leaves exactly one live handler', async () => {
    const d = deferredBridge();
    window.__TARNWICK__ = d.bridge;
    const seen = vi.fn();
    const view = render(<StrictMode><Probe onLine={seen} /></StrictMode>);
    await d.confirmAll();
    expect(d.live.size).toBe(1);
    d.emit({ line: 'hello' });
    expect(seen).toHaveBeenCalledTimes(1);
    view.unmount();
    await d.confirmAll();
    expect(d.live.size).toBe(0);
  });

  test('unmounting before the subscription is confirmed leaves no handler behind', async () => {
    const d = deferredBridge();
    window.__TARNWICK__ = d.bridge;
    const seen = vi.fn();
    const view = render(<Probe onLine={seen} />);
    view.unmount();
    await d.confirmAll();
    expect(d.live.size).toBe(0);
    d.emit({ line: 'late' });
    expect(seen).not.toHaveBeenCalled();
  });

  test('several subscriptions share one gone flag and each has its own slot', async () => {
    const d = deferredBridge();
    window.__TARNWICK__ = d.bridge;
    const drop = holdSubscriptions([
      () => onLaunchLine(() => {}),
      () => onLaunchLine(() => {}),
      () => onLaunchLine(() => {}),
    ]);
    await d.confirmAll();
    expect(d.live.size).toBe(3);
    drop();
    await d.confirmAll();
    expect(d.live.size).toBe(0);
  });

  test('in the web preview nothing is subscribed and dropping is harmless', async () => {
    const start = vi.fn(() => onLaunchLine(() => {}));
    const drop = holdSubscriptions([start]);
    expect(start).toHaveBeenCalledTimes(1);
    // The subscription answered null (no bridge): nothing is held, so the drop has nothing to end.
    await expect(start.mock.results[0].value).resolves.toBeNull();
    const d = deferredBridge();
    window.__TARNWICK__ = d.bridge;
    expect(drop()).toBeUndefined();
    await d.confirmAll();
    expect(d.bridge.listen).not.toHaveBeenCalled();
    expect(d.live.size).toBe(0);
  });
});
