import { afterEach, describe, expect, test } from 'vitest';
import { restoredTab, restoredText, restoreNoticeOf, takeRestoreNotice } from './restore';

describe('the restore notice in the address', () => {
  test.each<[string, string | null, string]>([
    ['', null, 'a plain start carries none'],
    ['?restored=crashed', 'crashed', 'a crash'],
    ['?restored=memory', 'memory', 'the engine stopped it at its memory limit'],
    ['?restored=ended', 'ended', 'it was shut down on request'],
    ['?other=1&restored=memory', 'memory', 'other parameters do not hide it'],
    ['?restored=toString', 'crashed', 'a name from the object prototype is no known reason'],
    ['?restored=', 'crashed', 'an empty reason still says the window was restored'],
  ])('%s gives %s (%s)', (search, reason) => {
    const notice = restoreNoticeOf(search);
    expect(notice === null ? null : notice.reason).toBe(reason);
  });

  test('each reason reads as plain words and says the back end ran on', () => {
    expect(restoredText({ reason: 'memory' })).toBe(
      'The window was restored: its web process was stopped for using too much memory. Running games and installs were not affected.',
    );
    expect(restoredText({ reason: 'crashed' })).toContain('stopped unexpectedly');
  });
});

describe('taking the notice', () => {
  afterEach(() => window.history.replaceState(null, '', '/'));

  test('is read once: the address loses it and keeps the rest, so a reload shows nothing', () => {
    window.history.replaceState(null, '', '/index.html?keep=1&restored=crashed#top');
    expect(takeRestoreNotice()).toEqual({ reason: 'crashed' });
    expect(window.location.pathname + window.location.search + window.location.hash).toBe('/index.html?keep=1#top');
    expect(takeRestoreNotice()).toBeNull();
  });

  test('an address without it is left alone', () => {
    window.history.replaceState(null, '', '/index.html?keep=1');
    expect(takeRestoreNotice()).toBeNull();
    expect(window.location.search).toBe('?keep=1');
  });
});

describe('the tab a restored window opens on', () => {
  const prefs = { lastTab: null, defaultTab: 'discover', editorTosAcceptedAt: 0 } as const;
  test.each([
    ['the editor, its terms accepted', { ...prefs, editorTosAcceptedAt: 1700000000 }, '{"lastTab":"editor"}', 'editor'],
    ['the editor, its terms never accepted: the default tab', prefs, '{"lastTab":"editor"}', 'discover'],
    ['any other tab, as a start would', { ...prefs, lastTab: 'downloads' }, '{"lastTab":"downloads"}', 'downloads'],
    ['stored text that is no JSON: as a start would', { ...prefs, editorTosAcceptedAt: 1 }, '{', 'discover'],
    ['nothing stored', { ...prefs, editorTosAcceptedAt: 1 }, null, 'discover'],
  ] as const)('%s', (_why, given, stored, tab) => {
    expect(restoredTab(given, stored)).toBe(tab);
  });
});
