import { act, fireEvent, render } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';
import { RemoteImage } from './RemoteImage';

// An image host that never answers must not hold its request (or a half-loaded box) for ever.
describe('a remote image within the time bound', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  const box = (src: string | null) => render(<RemoteImage src={src} alt="" fallback={<span data-testid="fallback" />} />);
  const state = (c: HTMLElement) => c.querySelector('[data-image-state]')!.getAttribute('data-image-state');

  test.each([
    ['never loads', null, 'failed', 0],
    ['loads in time', 'load', 'loaded', 1],
    ['fails in time', 'error', 'failed', 0],
  ] as const)('an image that %s ends %s', (_what, event, end, images) => {
    const { container } = box('https://img.example/a.png');
    expect(state(container)).toBe('loading');
    act(() => vi.advanceTimersByTime(19_000));
    expect(state(container)).toBe('loading');
    if (event === 'load') fireEvent.load(container.querySelector('img')!);
    if (event === 'error') fireEvent.error(container.querySelector('img')!);
    act(() => vi.advanceTimersByTime(1_000));
    expect(state(container)).toBe(end);
    expect(container.querySelectorAll('img')).toHaveLength(images);
    expect(container.querySelectorAll('[data-testid=fallback]')).toHaveLength(end === 'loaded' ? 0 : 1);
  });

  test('a new address gets a bound of its own', () => {
    const { container, rerender } = box('https://img.example/a.png');
    act(() => vi.advanceTimersByTime(15_000));
    rerender(<RemoteImage src="https://img.example/b.png" alt="" fallback={<span />} />);
    act(() => vi.advanceTimersByTime(15_000));
    expect(state(container)).toBe('loading');
    act(() => vi.advanceTimersByTime(5_000));
    expect(state(container)).toBe('failed');
  });
});
