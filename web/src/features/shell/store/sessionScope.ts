import { useCallback, useState, type SetStateAction } from 'react';

/**
 * A number that moves on each time the application screen goes away (sign-out, an expired
 * session). State kept with useScopedState under it starts afresh with the next session, so
 * nothing typed or opened in one session shows in the next.
 */
export function useSessionScope(signedIn: boolean): number {
  const [scope, setScope] = useState({ signedIn, epoch: 0 });
  if (scope.signedIn !== signedIn) {
    const next = { signedIn, epoch: signedIn ? scope.epoch : scope.epoch + 1 };
    setScope(next);
    return next.epoch;
  }
  return scope.epoch;
}

/** useState whose value goes back to `initial` when the session scope moves on. */
export function useScopedState<T>(epoch: number, initial: T): [T, (next: SetStateAction<T>) => void] {
  const [cell, setCell] = useState({ epoch, value: initial });
  const value = cell.epoch === epoch ? cell.value : initial;
  const set = useCallback((next: SetStateAction<T>) => {
    setCell((c) => {
      // A setter of an ended session (a late answer) writes nothing into the next one.
      if (c.epoch > epoch) return c;
      const current = c.epoch === epoch ? c.value : initial;
      return { epoch, value: typeof next === 'function' ? (next as (prev: T) => T)(current) : next };
    });
    // `initial` is read as the value of a fresh session; a later change of it resets nothing.
  }, [epoch]);
  return [value, set];
}
