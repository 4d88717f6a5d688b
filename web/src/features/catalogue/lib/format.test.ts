import { describe, expect, test } from 'vitest';
import { formatBytes, formatCount, packInitials, timeAgo, versionLabel } from './format';

describe('formatCount', () => {
  test.each([
    [0, '0'], [999, '999'], [1_000, '1.0K'], [1_500, '1.5K'],
    [999_950, '1000.0K'], [1_000_000, '1.0M'], [2_500_000, '2.5M'],
  ])('%d reads %s', (n, text) => expect(formatCount(n)).toBe(text));
});

describe('formatBytes', () => {
  test.each([
    [512, '512 B'], [1_023, '1023 B'], [1_024, '1.0 KB'], [1_536, '1.5 KB'],
    [1_048_576, '1.0 MB'], [1_073_741_824, '1.0 GB'],
  ])('%d reads %s', (n, text) => expect(formatBytes(n)).toBe(text));
});

describe('timeAgo', () => {
  const now = Date.parse('2026-06-01T12:00:00Z');
  const ago = (ms: number) => new Date(now - ms).toISOString();
  const minute = 60_000;
  const day = 86_400_000;
  test.each([
    ['59 minutes', ago(59 * minute), 'Just now'],
    ['the future', ago(-5 * day), 'Just now'],
    ['3 hours', ago(3 * 60 * minute + 5), '3h ago'],
    ['29 days', ago(29 * day), '29d ago'],
    ['30 days', ago(30 * day), '1mo ago'],
    ['359 days', ago(359 * day), '11mo ago'],
    ['360 days', ago(360 * day), '1y ago'],
    ['no date', 'yesterday-ish', 'yesterday-ish'],
    ['empty', '', '—'],
    ['absent', undefined, '—'],
  ])('%s', (_name, iso, text) => expect(timeAgo(iso, now)).toBe(text));
});

describe('versionLabel', () => {
  test.each([
    ['latest version wins', { latest_version: '5.2', game_versions: ['1.20.1'] }, '5.2'],
    ['empty latest falls back; text order, not version order', { latest_version: '', game_versions: ['1.9', '1.20.1'] }, '1.9'],
    ['no latest', { game_versions: ['1.20.1', '1.18.2'] }, '1.20.1'],
    ['nothing', {}, '—'],
    ['empty list', { game_versions: [] }, '—'],
  ])('%s', (_name, hit, text) => expect(versionLabel(hit)).toBe(text));

  test('sorts a copy, leaving the hit as it was', () => {
    const hit = { game_versions: ['1.9', '1.20.1'] };
    versionLabel(hit);
    expect(hit.game_versions).toStrictEqual(['1.9', '1.20.1']);
  });
});

describe('packInitials', () => {
  test.each([
    ['Create', 'CRE'], ['All the Mods 9', 'AT'], ['[Fabric] Better MC', 'FB'], ['Better MC [FORGE]', 'BM'],
    ['x', 'X'], ['', ''], ['   ', ''], ['  ab   cd  ', 'AC'], ['😀pack', '😀PA'],
  ])('%j gives %j', (name, initials) => expect(packInitials(name)).toBe(initials));
});
