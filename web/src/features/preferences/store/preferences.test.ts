import { renderHook, act } from '@testing-library/react';
import { beforeEach, describe, expect, test } from 'vitest';
import { PREFS_KEY, defaultPreferences, parsePreferences, usePreferencesStore } from './preferences';
import { applyAccentIntensity } from './accent';

beforeEach(() => localStorage.clear());

const stored = (fields: Record<string, unknown>) => JSON.stringify(fields);

describe('reading stored preferences', () => {
  test.each([
    [1000, 1024, 'below the minimum after rounding'],
    [1152, 1280, 'exactly half way rounds up'],
    [3900, 3840, 'rounds down to the nearer step'],
    [4000, 4096, 'rounds up to the nearer step'],
    [40000, 32768, 'clamped to the maximum'],
    [-5000, 1024, 'negative clamps to the minimum'],
    ['8192', 4096, 'a text is not a number: default'],
    [null, 4096, 'null: default'],
    [6144, 6144, 'a valid step stays'],
  ])('ramMb %j reads as %i (%s)', (ramMb, expected, _reason) => {
    expect(parsePreferences(stored({ ramMb })).ramMb).toBe(expected);
  });

  test.each([
    [{ lastTab: 'editor' }, { lastTab: null }, 'the editor tab is never restored'],
    [{ lastTab: 'downloads' }, { lastTab: 'downloads' }, 'any of the nine tabs'],
    [{ lastTab: '' }, { lastTab: null }, 'empty tab'],
    [{ defaultTab: 'downloads' }, { defaultTab: 'downloads' }, 'default tab outside the offered choices still valid'],
    [{ defaultTab: 'editor' }, { defaultTab: 'discover' }, 'editor is not a default tab'],
    [{ accentIntensity: 'high' }, { accentIntensity: 'high' }, 'valid intensity'],
    [{ accentIntensity: 'loud' }, { accentIntensity: 'normal' }, 'unknown intensity'],
    [{ javaPath: 17 }, { javaPath: '' }, 'java path must be text'],
    [{ editorTosAcceptedAt: '1700000000' }, { editorTosAcceptedAt: 0 }, 'terms time must be a number'],
    [{ editorTosAcceptedAt: 1700000000 }, { editorTosAcceptedAt: 1700000000 }, 'terms time kept'],
  ])('%j gives %j (%s)', (fields, expected, _reason) => {
    expect(parsePreferences(stored(fields))).toMatchObject(expected);
  });

  test.each([
    ['null', 'JSON null'],
    ['[1,2]', 'JSON array'],
    ['{not json', 'not JSON'],
    ['', 'empty text'],
    [null, 'missing key'],
  ])('%j gives the defaults (%s)', (text, _reason) => {
    expect(parsePreferences(text)).toStrictEqual(defaultPreferences);
  });

  test('other fields are dropped', () => {
    expect(Object.keys(parsePreferences(stored({ extra: 1, ramMb: 2048 })))).toEqual(
      ['defaultTab', 'accentIntensity', 'lastTab', 'ramMb', 'javaPath', 'editorTosAcceptedAt']);
  });
});

describe('preferences store', () => {
  test('writes the normalised record at first display', () => {
    localStorage.setItem(PREFS_KEY, stored({ ramMb: 1152, lastTab: 'editor', junk: true }));
    renderHook(() => usePreferencesStore());
    expect(JSON.parse(localStorage.getItem(PREFS_KEY)!)).toStrictEqual({ ...defaultPreferences, ramMb: 1280 });
  });

  test('update replaces one field unchanged and writes at once; reset restores the defaults', () => {
    const { result } = renderHook(() => usePreferencesStore());
    act(() => result.current.update('ramMb', 1000));
    expect(result.current.prefs.ramMb).toBe(1000);
    expect(JSON.parse(localStorage.getItem(PREFS_KEY)!).ramMb).toBe(1000);
    act(() => result.current.update('lastTab', 'editor'));
    expect(JSON.parse(localStorage.getItem(PREFS_KEY)!).lastTab).toBe('editor');
    act(() => result.current.reset());
    expect(result.current.prefs).toStrictEqual(defaultPreferences);
    expect(JSON.parse(localStorage.getItem(PREFS_KEY)!)).toStrictEqual(defaultPreferences);
  });
});

describe('accent intensity', () => {
  test.each([
    ['low', '0.55', '0.35'],
    ['normal', '0.85', '0.55'],
    ['high', '1', '0.85'],
  ] as const)('%s sets the data attribute and both style properties', (intensity, strength, glow) => {
    applyAccentIntensity(intensity);
    const root = document.documentElement;
    expect(root.dataset.accent).toBe(intensity);
    expect(root.style.getPropertyValue('--accent-strength')).toBe(strength);
    expect(root.style.getPropertyValue('--accent-glow')).toBe(glow);
  });
});
