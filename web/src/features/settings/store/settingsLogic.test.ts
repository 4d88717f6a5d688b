import { describe, expect, test } from 'vitest';
import type { JavaInfo } from '../../../bridge';
import { diagnostics, gigabytesLabel, javaStatus, recommendedMaxMb, systemMemoryNote } from './settingsLogic';

const java = (over: Partial<JavaInfo>): JavaInfo => ({
  found: true, path: '/usr/bin/java', versionRaw: 'openjdk version "17.0.9"', majorVersion: 17, vendor: null, error: null, ...over,
});
const notFound = java({ found: false, path: null, versionRaw: null, majorVersion: null, error: 'Java not found on PATH or common locations' });

describe('Java status', () => {
  test.each<[string, { isNative: boolean; loading: boolean; java: JavaInfo | null }, string, string]>([
    ['web preview', { isNative: false, loading: false, java: null }, 'neutral', 'Web preview — Java probe only works in the desktop app'],
    ['Java 21', { isNative: true, loading: false, java: java({ majorVersion: 21 }) }, 'ok', 'Java 21 — OK'],
    ['Java 17 is the threshold', { isNative: true, loading: false, java: java({ majorVersion: 17 }) }, 'ok', 'Java 17 — OK'],
    ['Java 8', { isNative: true, loading: false, java: java({ majorVersion: 8 }) }, 'warn', 'Java 8 (recommend 17+) — OK'],
    ['found without a major', { isNative: true, loading: false, java: java({ majorVersion: null }) }, 'warn', 'Java ? — OK'],
    ['found with major 0', { isNative: true, loading: false, java: java({ majorVersion: 0 }) }, 'warn', 'Java 0 — OK'],
    ['not found with the back end\'s text', { isNative: true, loading: false, java: notFound }, 'danger', 'Java not found on PATH or common locations'],
    ['a failed probe', { isNative: true, loading: false, java: null }, 'danger', 'Java not detected'],
    ['probing before any answer', { isNative: true, loading: true, java: null }, 'danger', 'Probing…'],
    ['probing keeps the last tone', { isNative: true, loading: true, java: java({ majorVersion: 21 }) }, 'ok', 'Probing…'],
  ])('%s', (_what, input, tone, text) => {
    expect(javaStatus(input)).toEqual({ tone, text });
  });
});

describe('memory', () => {
  test.each([
    [4096, '4 GB'], [4352, '4.3 GB'], [5120, '5 GB'], [8192, '8 GB'], [1280, '1.3 GB'], [32768, '32 GB'],
  ])('%i MB reads %s', (mb, text) => {
    expect(gigabytesLabel(mb)).toBe(text);
  });

  test.each([
    [16_384, 8192, 'Recommended max: 8 GB'],
    [15_872, 7936, 'Recommended max: 7.75 GB'],
    [1000, 1024, 'Recommended max: 1 GB'],
    [131_072, 32_768, 'Recommended max: 32 GB'],
  ])('a machine of %i MB gets %i MB as advice', (total, max, line) => {
    expect(recommendedMaxMb(total)).toBe(max);
    expect(systemMemoryNote({ os: 'linux', arch: 'x86_64', hostname: 'h', totalMemoryMb: total, availableMemoryMb: 1 })[1]).toBe(line);
  });

  test('an unknown or zero total says so', () => {
    expect(systemMemoryNote(null)).toEqual(['System memory: ?']);
    expect(systemMemoryNote({ os: 'linux', arch: 'x86_64', hostname: 'h', totalMemoryMb: 0, availableMemoryMb: 0 })).toEqual(['System memory: ?']);
    expect(systemMemoryNote({ os: 'linux', arch: 'x86_64', hostname: 'h', totalMemoryMb: 15_872, availableMemoryMb: 1 })[0]).toBe('System: 15.5 GB total');
  });
});

describe('diagnostics', () => {
  const values = (input: Parameters<typeof diagnostics>[0]) => diagnostics(input).map((f) => f.value);
  test.each<[string, Parameters<typeof diagnostics>[0], string[]]>([
    ['web preview', { isNative: false, system: null, java: null }, ['Web preview', '—', '—', '—']],
    ['desktop, probing', { isNative: true, system: null, java: null }, ['Probing…', 'Probing…', '—', '—']],
    ['desktop, answered', {
      isNative: true,
      system: { os: 'linux', arch: 'x86_64', hostname: 'forge-box', totalMemoryMb: 16_384, availableMemoryMb: 5_000 },
      java: java({ majorVersion: null }),
    }, ['linux (x86_64)', 'forge-box', '16.0 GB total · 4.9 GB free', 'Java ?']],
    ['no Java', { isNative: true, system: null, java: notFound }, ['Probing…', 'Probing…', '—', 'Not detected']],
  ])('%s', (_what, input, expected) => {
    expect(values(input)).toEqual(expected);
  });
});
