import { act, renderHook } from '@testing-library/react';
import { describe, expect, test } from 'vitest';
import { useScopedState, useSessionScope } from './sessionScope';

function useShellLike(signedIn: boolean) {
  const scope = useSessionScope(signedIn);
  const [query, setQuery] = useScopedState(scope, '');
  const [count, setCount] = useScopedState(scope, 0);
  return { scope, query, setQuery, count, setCount };
}

describe('session-scoped state', () => {
  test('survives re-renders and a sign-in, starts afresh after each sign-out', () => {
    const { result, rerender } = renderHook(({ signedIn }) => useShellLike(signedIn), { initialProps: { signedIn: true } });
    act(() => {
      result.current.setQuery('sodium');
      result.current.setCount((c) => c + 1);
      result.current.setCount((c) => c + 1);
    });
    rerender({ signedIn: true });
    expect([result.current.query, result.current.count]).toEqual(['sodium', 2]);
    rerender({ signedIn: false });
    expect([result.current.scope, result.current.query, result.current.count]).toEqual([1, '', 0]);
    rerender({ signedIn: true });
    expect([result.current.scope, result.current.query]).toEqual([1, '']);
    act(() => result.current.setCount((c) => c + 5));
    expect(result.current.count).toBe(5);
    rerender({ signedIn: false });
    rerender({ signedIn: true });
    expect([result.current.scope, result.current.count]).toEqual([2, 0]);
  });

  test('a setter kept from an old session cannot write into the new one', () => {
    const { result, rerender } = renderHook(({ signedIn }) => useShellLike(signedIn), { initialProps: { signedIn: true } });
    const oldSet = result.current.setQuery;
    rerender({ signedIn: false });
    rerender({ signedIn: true });
    act(() => result.current.setQuery('new'));
    act(() => oldSet('stale'));
    expect(result.current.query).toBe('new');
  });
});
