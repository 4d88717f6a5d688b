import { afterEach, describe, expect, test, vi } from 'vitest';
import { allowedExternalUrl, folderUrl, openExternal } from './opener';
import type { TarnwickBridge } from './types';

afterEach(() => {
  delete window.__TARNWICK__;
});

describe('which links may be opened', () => {
  test.each([
    ['https://modrinth.com/modpack/x', 'https://modrinth.com/modpack/x', 'web page'],
    ['http://example.org/a', 'http://example.org/a', 'plain web page'],
    ['mailto:help@example.org', 'mailto:help@example.org', 'e-mail'],
    ['tel:+3581234', 'tel:+3581234', 'telephone'],
    ['file:///home/u/Tarnwick%20Launcher/instances', 'file:///home/u/Tarnwick%20Launcher/instances', 'folder button'],
    ['javascript:alert(1)', null, 'script URL from remote data'],
    ['JAVASCRIPT:alert(1)', null, 'scheme case does not matter'],
    ['data:text/html,<b>x</b>', null, 'data URL'],
    ['vbscript:x', null, 'other scheme'],
    ['/relative/path', null, 'not absolute'],
    ['', null, 'empty'],
  ])('%s -> %s (%s)', (url, expected, _reason) => {
    expect(allowedExternalUrl(url)).toBe(expected);
  });

  test('folder URLs encode each segment, so no path text can change the URL', () => {
    expect(folderUrl('/home/u/Tarnwick Launcher/instances/a#b?c%d')).toBe(
      'file:///home/u/Tarnwick%20Launcher/instances/a%23b%3Fc%25d');
  });
});

describe('openExternal', () => {
  test('desktop app: the opener gets the URL, no window is opened', async () => {
    const invoke = vi.fn(async () => null);
    window.__TARNWICK__ = { invoke, listen: vi.fn(), currentWindow: { label: 'main' } } as unknown as TarnwickBridge;
    const open = vi.spyOn(window, 'open').mockImplementation(() => null);
    openExternal('https://example.org/');
    await Promise.resolve();
    expect(invoke).toHaveBeenCalledWith('opener:open_url', { url: 'https://example.org/' });
    expect(open).not.toHaveBeenCalled();
  });

  test('desktop app: a refused URL (a folder) falls back to window.open', async () => {
    window.__TARNWICK__ = { invoke: vi.fn(() => Promise.reject('not allowed by scope')), listen: vi.fn(), currentWindow: { label: 'main' } } as unknown as TarnwickBridge;
    const open = vi.spyOn(window, 'open').mockImplementation(() => null);
    openExternal(folderUrl('/data/instances'));
    await vi.waitFor(() => expect(open).toHaveBeenCalledWith('file:///data/instances', '_blank', 'noopener,noreferrer'));
  });

  test('web preview opens a new tab', () => {
    const open = vi.spyOn(window, 'open').mockImplementation(() => null);
    openExternal('https://example.org/x');
    expect(open).toHaveBeenCalledWith('https://example.org/x', '_blank', 'noopener,noreferrer');
  });

  test('a disallowed scheme opens nothing anywhere', async () => {
    const invoke = vi.fn(async () => null);
    window.__TARNWICK__ = { invoke, listen: vi.fn(), currentWindow: { label: 'main' } } as unknown as TarnwickBridge;
    const open = vi.spyOn(window, 'open').mockImplementation(() => null);
    openExternal('javascript:alert(document.cookie)');
    await Promise.resolve();
    expect(invoke).not.toHaveBeenCalled();
    expect(open).not.toHaveBeenCalled();
  });
});
