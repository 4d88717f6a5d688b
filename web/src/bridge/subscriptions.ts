import { useEffect, useRef } from 'react';
import type { Subscribe } from './events';
import type { Unsubscribe } from './types';

type Start = () => Promise<Unsubscribe | null>;

function safeCall(unsubscribe: Unsubscribe): void {
  try {
    const r = unsubscribe();
    if (r && typeof (r as Promise<void>).catch === 'function') (r as Promise<void>).catch(() => {});
  } catch {
    // The listener is gone either way.
  }
}

/**
 * Starts several subscriptions that live and die together and returns the function that
 * drops them. One shared "gone" flag and one slot per subscription: a subscription confirmed
 * after the drop is undone at once, so no handler outlives its owner.
 */
export function holdSubscriptions(starts: Start[], isGone?: { current: boolean }): () => void {
  const gone = isGone ?? { current: false };
  gone.current = false;
  const slots: (Unsubscribe | null)[] = starts.map(() => null);
  starts.forEach((start, i) => {
    let pending: Promise<Unsubscribe | null>;
    try {
      pending = start();
    } catch {
      return;
    }
    pending.then(
      (unsubscribe) => {
        if (!unsubscribe) return;
        if (gone.current) safeCall(unsubscribe);
        else slots[i] = unsubscribe;
      },
      () => {},
    );
  });
  return () => {
    gone.current = true;
    slots.forEach((u, i) => {
      if (u) safeCall(u);
      slots[i] = null;
    });
  };
}

/**
 * Subscribes a component to one back-end event for as long as it is mounted. The handler may
 * change between renders without resubscribing; StrictMode's mount, unmount, mount leaves
 * exactly one live listener.
 */
export function useBridgeEvent<T>(subscribe: Subscribe<T>, handler: (payload: T) => void): void {
  const latest = useRef(handler);
  latest.current = handler;
  useEffect(() => {
    const gone = { current: false };
    return holdSubscriptions([
      () => subscribe((payload) => {
        if (!gone.current) latest.current(payload);
      }),
    ], gone);
  }, [subscribe]);
}
