import { afterEach, describe, expect, test } from 'vitest';
import { countdownText, linkedText, priceText, renewalText, secondsLeft, signInPageUrl } from './profileLogic';

const originalTz = process.env.TZ;
afterEach(() => {
  process.env.TZ = originalTz;
});

describe('renewal text', () => {
  test.each([
    [null, 'Sync from web checkout'],
    [undefined, 'Sync from web checkout'],
    ['', 'Sync from web checkout'],
    ['next spring', 'next spring'],
    ['2026-06-12', 'Jun 12, 2026'],
  ])('%j reads %j', (renewsAt, text) => {
    expect(renewalText(renewsAt, 'en-US')).toBe(text);
  });

  test.each(['America/New_York', 'America/Los_Angeles', 'Pacific/Honolulu', 'Asia/Tokyo'])(
    'a date-only renewal keeps its day in %s',
    (tz) => {
      process.env.TZ = tz;
      expect(renewalText('2026-06-12', 'en-US')).toBe('Jun 12, 2026');
    },
  );
});

describe('countdown', () => {
  const start = 1_000_000;
  test.each([
    [start, 900, '15:00'],
    [start + 1400, 899, '14:59'],
    [start + 655_000, 245, '4:05'],
    [start + 899_600, 0, '0:00'],
    [start + 2_000_000, 0, '0:00'],
  ])('at %i the code has %i s left, shown as %s', (now, left, text) => {
    expect(secondsLeft(start, 900, now)).toBe(left);
    expect(countdownText(left)).toBe(text);
  });
});

test('linkedAt counts seconds, not milliseconds', () => {
  process.env.TZ = 'UTC';
  expect(linkedText(1_750_000_000, 'en-US')).toBe('Linked 6/15/2025');
});

test.each([[12, '€12.00 / month'], [9.5, '€9.50 / month'], [0, '€0.00 / month']])('price %d', (eur, text) => {
  expect(priceText(eur)).toBe(text);
});

describe('sign-in page address', () => {
  test.each([
    ['https://www.microsoft.com/link', 'https://www.microsoft.com/link', 'the identity service page'],
    ['HTTPS://login.example/devicelogin?x=1', 'https://login.example/devicelogin?x=1', 'any https page, normalised'],
    ['http://www.microsoft.com/link', null, 'plain http'],
    ['mailto:someone@example.com?attach=/etc/passwd', null, 'a mail address with an attachment'],
    ['file:///etc/passwd', null, 'a local file'],
    ['javascript:alert(1)', null, 'script'],
    ['https://user:pw@evil.example/', null, 'user information that disguises the host'],
    ['tel:+123', null, 'a phone number'],
    ['/relative/link', null, 'not an absolute address'],
    ['', null, 'empty'],
  ])('%j opens %j (%s)', (address, expected, reason) => {
    expect(signInPageUrl(address), reason).toBe(expected);
  });
});
