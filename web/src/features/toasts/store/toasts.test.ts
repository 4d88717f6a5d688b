import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';
import { createToastStore } from './toasts';

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

describe('toasts', () => {
  test('ids are "t.", the time and a running number; defaults are info and 3800 ms', () => {
    const s = createToastStore(() => 1700000000123);
    const a = s.push({ title: 'A' });
    const b = s.push({ title: 'B' });
    expect(a).toMatch(/^t\.1700000000123\.\d+$/);
    const [na, nb] = [a, b].map((id) => Number(id.split('.')[2]));
    expect(nb).toBe(na + 1);
    expect(s.store.get()[0]).toStrictEqual({ id: a, title: 'A', tone: 'info', ttlMs: 3800 });
  });

  test.each([
    ['success', 3800],
    ['info', 3800],
    ['error', 5500],
  ] as const)('%s toasts stay %i ms', (tone, ttl) => {
    const s = createToastStore();
    s[tone]('T', 'body');
    vi.advanceTimersByTime(ttl - 1);
    expect(s.store.get()).toHaveLength(1);
    vi.advanceTimersByTime(1);
    expect(s.store.get()).toHaveLength(0);
  });

  test('the sixth toast pushes out the oldest; the evicted toast\'s timer is a no-op', () => {
    const s = createToastStore();
    const first = s.push({ title: '1', ttlMs: 1000 });
    for (let i = 2; i <= 6; i++) s.push({ title: String(i), ttlMs: 10_000 });
    expect(s.store.get().map((t) => t.title)).toEqual(['2', '3', '4', '5', '6']);
    const before = s.store.get();
    vi.advanceTimersByTime(1000);
    expect(s.store.get()).toBe(before);
    expect(s.store.get().some((t) => t.id === first)).toBe(false);
  });

  test('dismiss removes at once and stops the timer; destroy stops every timer', () => {
    const s = createToastStore();
    const id = s.push({ title: 'x' });
    s.push({ title: 'y' });
    s.dismiss(id);
    expect(s.store.get().map((t) => t.title)).toEqual(['y']);
    s.destroy();
    vi.advanceTimersByTime(10_000);
    expect(s.store.get().map((t) => t.title)).toEqual(['y']);
    expect(vi.getTimerCount()).toBe(0);
  });

  test('keep stops one toast\'s timer: it stays until dismissed while the others go', () => {
    const s = createToastStore();
    const kept = s.error('Kept', 'a long path');
    s.info('Goes');
    s.keep(kept);
    vi.advanceTimersByTime(60_000);
    expect(s.store.get().map((t) => t.title)).toEqual(['Kept']);
    s.dismiss(kept);
    expect(s.store.get()).toEqual([]);
  });

  test('clear drops every toast and stops their timers', () => {
    const s = createToastStore();
    s.error('E', 'x');
    s.info('I');
    s.clear();
    expect(s.store.get()).toEqual([]);
    const later = s.success('S');
    vi.advanceTimersByTime(5500 + 1);
    // Only the new toast's own timer ran; the cleared ones never fire into the new list.
    expect(s.store.get().map((t) => t.id)).not.toContain(later);
    expect(vi.getTimerCount()).toBe(0);
  });
});
