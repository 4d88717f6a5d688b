import { act, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';
import { readKey, resetStorageTrouble, storageTrouble, writeKey } from '../../../lib/storage';
import { readPreferences, writePreferences, defaultPreferences } from '../../preferences/store/preferences';
import { StorageNoticeBanner } from '../components/StorageNoticeBanner';
import { storageNoticeOf, storageNoticeText, takeStorageNotice, type StorageNotice } from './storageNotice';

beforeEach(() => {
  localStorage.clear();
  resetStorageTrouble();
});

describe('the storage notice in the first address', () => {
  test.each<[string, StorageNotice | null, string]>([
    ['', null, 'a plain start carries none'],
    ['?restored=crashed', null, 'the window restore is another notice'],
    ['?storage=restored&savedAt=1700000000', { kind: 'restored', savedAt: 1700000000 }, 'restored from a copy of that time'],
    ['?storage=restored&savedAt=soon', { kind: 'restored', savedAt: 0 }, 'a time that is no number still says it was restored'],
    ['?storage=unreadable&path=%2Fd%2Flocalstorage.sqlite3.damaged-5', { kind: 'unreadable', path: '/d/localstorage.sqlite3.damaged-5' }, 'set aside without a copy'],
    ['?storage=not-kept&path=%2Fh%2Fwebview&cause=Not%20a%20directory', { kind: 'not-kept', path: '/h/webview', cause: 'Not a directory' }, 'not kept, with the folder and the cause'],
    ['?storage=lost', null, 'a kind the page does not know says nothing'],
  ])('%s gives %j (%s)', (search, expected) => {
    expect(storageNoticeOf(search)).toEqual(expected);
  });

  test('is taken once: the address loses its storage parameters and keeps the rest', () => {
    window.history.replaceState(null, '', '/index.html?keep=1&storage=not-kept&path=%2Fx&cause=full#top');
    expect(takeStorageNotice()).toEqual({ kind: 'not-kept', path: '/x', cause: 'full' });
    expect(window.location.pathname + window.location.search + window.location.hash).toBe('/index.html?keep=1#top');
    expect(takeStorageNotice()).toBeNull();
    window.history.replaceState(null, '', '/');
  });
});

describe('what the notice says', () => {
  test.each<[StorageNotice, string[], string]>([
    [{ kind: 'restored', savedAt: 1700000000 }, ['restored from their last good state (', '2023'], 'names the time of the copy'],
    [{ kind: 'unreadable', path: '/d/x.damaged-1' }, ['starts with its defaults', 'kept as /d/x.damaged-1'], 'says where the old file is'],
    [{ kind: 'not-kept', path: '/h/webview', cause: 'it is not a folder' },
      ['Settings are not kept this time: the launcher could not use its data folder /h/webview (it is not a folder). Make it a folder you can write to, then start the launcher again.'],
      'a folder the user has to mend'],
    [{ kind: 'not-kept', path: '/h/webview', cause: 'its stored settings could not be copied: database or disk is full' },
      ['Free some space on its disk, then start the launcher again.'], 'a full disk asks for space instead'],
    [{ kind: 'trouble', trouble: 'write' }, ['Settings cannot be saved'], 'the page\'s own writes failed'],
  ])('%j says %j (%s)', (notice, parts) => {
    const text = storageNoticeText(notice);
    for (const part of parts) expect(text).toContain(part);
  });
});

describe('the page\'s own storage trouble', () => {
  afterEach(() => vi.restoreAllMocks());

  test('a write the storage refuses is noted, and the preferences stay for this run', () => {
    vi.spyOn(Storage.prototype, 'setItem').mockImplementation(() => {
      throw new DOMException('full', 'QuotaExceededError');
    });
    expect(writeKey('k', 'v')).toBe(false);
    writePreferences({ ...defaultPreferences, ramMb: 8192 });
    expect(storageTrouble()).toBe('write');
  });

  test('a read the storage refuses is noted and gives the defaults', () => {
    vi.spyOn(Storage.prototype, 'getItem').mockImplementation(() => {
      throw new DOMException('broken', 'InvalidStateError');
    });
    expect(readPreferences()).toEqual(defaultPreferences);
    expect(storageTrouble()).toBe('read');
  });

  test('storage that works is no trouble', () => {
    expect(writeKey('k', 'v')).toBe(true);
    expect(readKey('k')).toBe('v');
    expect(storageTrouble()).toBeNull();
  });
});

describe('the banner', () => {
  test('shows the shell\'s notice once: dismissed, it does not come back', () => {
    const { rerender } = render(<StorageNoticeBanner fromShell={{ kind: 'restored', savedAt: 1700000000 }} />);
    expect(screen.getByTestId('storage-notice').getAttribute('data-kind')).toBe('restored');
    expect(screen.getByRole('status').textContent).toContain('last good state');
    fireEvent.click(screen.getByRole('button', { name: 'Dismiss' }));
    rerender(<StorageNoticeBanner fromShell={{ kind: 'restored', savedAt: 1700000000 }} />);
    expect(screen.queryByTestId('storage-notice')).toBeNull();
  });

  test('says so when a write fails later in the run, as an alert', () => {
    render(<StorageNoticeBanner fromShell={null} />);
    expect(screen.queryByTestId('storage-notice')).toBeNull();
    vi.spyOn(Storage.prototype, 'setItem').mockImplementation(() => {
      throw new DOMException('full', 'QuotaExceededError');
    });
    act(() => void writeKey('k', 'v'));
    expect(screen.getByRole('alert').textContent).toContain('Settings cannot be saved');
  });

  test('a run whose storage is not kept says that, not the page\'s trouble on top', () => {
    vi.spyOn(Storage.prototype, 'setItem').mockImplementation(() => {
      throw new DOMException('full', 'QuotaExceededError');
    });
    writeKey('k', 'v');
    render(<StorageNoticeBanner fromShell={{ kind: 'not-kept', path: '/h', cause: 'x' }} />);
    expect(screen.getByTestId('storage-notice').getAttribute('data-kind')).toBe('not-kept');
    fireEvent.click(screen.getByRole('button', { name: 'Dismiss' }));
    expect(screen.queryByTestId('storage-notice')).toBeNull();
  });
});
