import { describe, expect, test } from 'vitest';
import { asOfTime } from './asOf';

describe('the time of an answer that is no longer current', () => {
  const at = new Date(2026, 2, 2, 10, 42, 5).getTime();
  const time = new Date(at).toLocaleTimeString(undefined, { hour: '2-digit', minute: '2-digit' });
  test.each([
    ['later the same day: the time alone', new Date(2026, 2, 2, 23, 59).getTime(), time],
    ['the next day: the day before the time', new Date(2026, 2, 3, 0, 1).getTime(),
      `${new Date(at).toLocaleDateString(undefined, { month: 'short', day: 'numeric' })}, ${time}`],
  ])('%s', (_why, now, text) => {
    expect(asOfTime(at, now)).toBe(text);
    expect(asOfTime(at, now)).toMatch(/\d{1,2}:42/);
  });
});
