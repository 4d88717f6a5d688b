import { act, fireEvent, render, renderHook, screen, waitFor } from '@testing-library/react';
import { afterEach, describe, expect, test, vi } from 'vitest';
import { sendSearchAhead, useModpackSearchQuery, useProjectQuery } from './api/queries';
import { InstallButton } from './components/InstallButton';
import { LicensePanel } from './licences/LicensePanel';
import { classifyLicense } from './licences/classify';
import { FAVORITES_KEY, loadFavorites, toggled, useFavoritesStore } from './store/favorites';
import { ProjectCard } from './browse/ProjectCard';
import { toSearchHit } from './api/modrinthClient';

afterEach(() => {
  localStorage.clear();
  vi.unstubAllGlobals();
});

describe('InstallButton', () => {
  test.each([
    [{ kind: 'idle' } as const, 'Install', false],
    [{ kind: 'queued' } as const, 'Queued', true],
    [{ kind: 'downloading', progress: 0.374 } as const, '37%', true],
    [{ kind: 'downloading', progress: 0.995 } as const, '100%', true],
    [{ kind: 'installed' } as const, 'Installed', true],
  ])('%j reads %s (disabled: %s)', (status, text, disabled) => {
    const onInstall = vi.fn();
    const outer = vi.fn();
    render(<div onClick={outer}><InstallButton status={status} onInstall={onInstall} /></div>);
    const button = screen.getByRole('button');
    expect(button.textContent).toBe(text);
    expect((button as HTMLButtonElement).disabled).toBe(disabled);
    fireEvent.click(button);
    expect(onInstall).toHaveBeenCalledTimes(disabled ? 0 : 1);
    expect(outer).not.toHaveBeenCalled();
  });
});

describe('favourites', () => {
  test.each([
    ['missing', null, []],
    ['empty text', '', []],
    ['not JSON', 'nope', []],
    ['an object', '{"a":1}', []],
    ['texts and a number', '["b", 3, "a"]', ['b', 'a']],
  ])('stored %s loads as %j', (_name, stored, ids) => {
    if (stored !== null) localStorage.setItem(FAVORITES_KEY, stored);
    expect(loadFavorites()).toStrictEqual(ids);
  });

  test('a new favourite goes first; toggling it again restores the list; an old one moves to the front', () => {
    expect(toggled(['a', 'b'], 'c')).toStrictEqual(['c', 'a', 'b']);
    expect(toggled(toggled(['a', 'b'], 'c'), 'c')).toStrictEqual(['a', 'b']);
    expect(toggled(toggled(['a', 'b'], 'b'), 'b')).toStrictEqual(['b', 'a']);
  });

  test('the store writes the whole list after loading and after each change', () => {
    localStorage.setItem(FAVORITES_KEY, '["x", 1]');
    const { result } = renderHook(() => useFavoritesStore());
    expect(localStorage.getItem(FAVORITES_KEY)).toBe('["x"]');
    act(() => result.current.toggle('y'));
    expect(result.current.ids).toStrictEqual(['y', 'x']);
    expect(result.current.has('y')).toBe(true);
    expect(localStorage.getItem(FAVORITES_KEY)).toBe('["y","x"]');
  });
});

describe('LicensePanel', () => {
  test('the colour follows the effective tier while the label stays the pack\'s; reasons open on demand', () => {
    const outer = vi.fn();
    render(<div onClick={outer}><LicensePanel license={{ id: 'MIT', url: 'javascript:alert(1)' }} modLicenses={[classifyLicense('ARR')]} /></div>);
    const panel = screen.getByTestId('license-panel');
    expect(panel.getAttribute('data-tier')).toBe('no-redistribution');
    expect(panel.className).toContain('border-rose-500/30');
    expect(panel.textContent).toContain('Permissive');
    expect(screen.queryByText('Full text →')).toBeNull();
    expect(screen.getAllByRole('listitem').map((li) => li.getAttribute('data-allowed'))).toStrictEqual(['true', 'false', 'false']);
    const toggle = screen.getByRole('button', { name: /Why is sharing locked\?/ });
    expect(toggle.textContent).toContain('Show');
    fireEvent.click(toggle);
    expect(toggle.textContent).toContain('Hide');
    expect(screen.getByText('Bundled mod uses All rights reserved — can\'t redistribute its binary.')).toBeTruthy();
    expect(outer).not.toHaveBeenCalled();
  });

  test('a permissive pack without mods: all allowed, no reasons box, emerald; an http licence URL links out', () => {
    render(<LicensePanel license={{ id: 'MIT', url: 'https://license.example/mit' }} />);
    expect(screen.getByTestId('license-panel').className).toContain('border-emerald-500/30');
    expect(screen.queryByText(/Why is sharing locked/)).toBeNull();
    expect(screen.getByText('Full text →').getAttribute('href')).toBe('https://license.example/mit');
  });

  test('nothing classifies as unknown with an em dash for the id', () => {
    render(<LicensePanel license={null} />);
    expect(screen.getByTestId('license-panel').textContent).toContain('Unknown license—');
  });
});

describe('ProjectCard', () => {
  test('a card is one focusable control, not a button holding buttons; Enter and Space open it, keys on its buttons do not', () => {
    const onOpen = vi.fn();
    const onToggleFavorite = vi.fn();
    const hit = toSearchHit({ project_id: 'p', slug: 's', title: 'Better MC [FORGE]', license: 'MIT' });
    render(<ProjectCard hit={hit} index={0} onOpen={onOpen} onInstall={() => {}} onToggleFavorite={onToggleFavorite} />);
    const card = screen.getByTestId('project-card');
    expect(card.tagName).not.toBe('BUTTON');
    expect(card.querySelectorAll('button button').length).toBe(0);
    expect(card.textContent).toContain('BM');
    fireEvent.keyDown(card, { key: 'Enter' });
    fireEvent.keyDown(card, { key: ' ' });
    expect(onOpen.mock.calls).toStrictEqual([['s'], ['s']]);
    const heart = screen.getByRole('button', { name: 'Favorite' });
    fireEvent.keyDown(heart, { key: 'Enter' });
    fireEvent.click(heart);
    expect(onOpen).toHaveBeenCalledTimes(2);
    expect(onToggleFavorite).toHaveBeenCalledWith('p');
  });
});

describe('query hooks', () => {
  function stubFetch() {
    const calls: { url: string; signal: AbortSignal }[] = [];
    const resolvers: ((body: unknown) => void)[] = [];
    vi.stubGlobal('fetch', vi.fn((url: string, init: RequestInit) => {
      calls.push({ url, signal: init.signal! });
      return new Promise((resolve, reject) => {
        init.signal!.addEventListener('abort', () => reject(new DOMException('aborted', 'AbortError')));
        resolvers.push((body) => resolve(new Response(JSON.stringify(body), { status: 200 })));
      });
    }));
    return { calls, resolvers };
  }

  test('a new options object with the same values starts nothing; a changed key aborts the older search and keeps the old hits while loading', async () => {
    const { calls, resolvers } = stubFetch();
    const { result, rerender } = renderHook(({ q }) => useModpackSearchQuery({ query: q, loaders: ['fabric'] }), { initialProps: { q: 'a' } });
    expect(result.current.loading).toBe(true);
    rerender({ q: 'a' });
    rerender({ q: 'a' });
    expect(calls.length).toBe(1);
    await act(async () => resolvers[0]({ hits: [{ project_id: 'one' }] }));
    expect(result.current.hits.map((h) => h.project_id)).toStrictEqual(['one']);
    rerender({ q: 'b' });
    expect(result.current).toMatchObject({ loading: true, error: null });
    expect(result.current.hits.map((h) => h.project_id)).toStrictEqual(['one']);
    rerender({ q: 'c' });
    expect(calls[1].signal.aborted).toBe(true);
    await act(async () => resolvers[2]({ hits: [{ project_id: 'three' }] }));
    // The aborted one is no error and its late answer changes nothing.
    await act(async () => resolvers[1]({ hits: [{ project_id: 'two' }] }));
    expect(result.current).toMatchObject({ loading: false, error: null });
    expect(result.current.hits.map((h) => h.project_id)).toStrictEqual(['three']);
  });

  test('a failing search holds no hits and the message; a disabled one asks nothing', async () => {
    vi.stubGlobal('fetch', vi.fn(async () => new Response('{}', { status: 503 })));
    const { result, rerender } = renderHook(({ on }) => useModpackSearchQuery({}, on), { initialProps: { on: true } });
    await waitFor(() => expect(result.current.error).toBe('The mod platform is having problems (HTTP 503). Try again later.'));
    expect(result.current.hits).toStrictEqual([]);
    rerender({ on: false });
    expect(result.current).toStrictEqual({ hits: [], loading: false, error: null });
    expect(vi.mocked(fetch)).toHaveBeenCalledTimes(1);
  });

  test('a search sent ahead is taken once by the first query with its options: drawn at once when answered, awaited when not', async () => {
    const { calls, resolvers } = stubFetch();
    const first = sendSearchAhead({ query: '', index: 'follows', limit: 4 });
    void sendSearchAhead({ query: '', index: 'updated', limit: 4 });
    expect(sendSearchAhead({ query: '', index: 'follows', limit: 4 })).toBe(first);
    expect(calls.length).toBe(2);
    resolvers[0]({ hits: [{ project_id: 'ahead' }] });
    await first;

    // Answered before the view was drawn: the first render already holds the hits.
    const answered = renderHook(() => useModpackSearchQuery({ query: '', index: 'follows', limit: 4 }));
    expect(answered.result.current).toMatchObject({ loading: false, error: null });
    expect(answered.result.current.hits.map((h) => h.project_id)).toStrictEqual(['ahead']);
    // Still travelling: the view waits for that answer instead of asking again.
    const travelling = renderHook(() => useModpackSearchQuery({ query: '', index: 'updated', limit: 4 }));
    expect(travelling.result.current.loading).toBe(true);
    await act(async () => resolvers[1]({ hits: [{ project_id: 'late' }] }));
    expect(travelling.result.current.hits.map((h) => h.project_id)).toStrictEqual(['late']);
    expect(calls.length).toBe(2);

    // Taken once: the next view with the same options asks anew, and so does a changed search.
    const again = renderHook(() => useModpackSearchQuery({ query: '', index: 'follows', limit: 4 }));
    expect(again.result.current.loading).toBe(true);
    expect(calls.length).toBe(3);
    answered.rerender();
    expect(calls.length).toBe(3);
  });

  test('a search sent ahead that failed shows its message on the first render', async () => {
    vi.stubGlobal('fetch', vi.fn(async () => new Response('{}', { status: 503 })));
    await sendSearchAhead({ query: '', index: 'downloads', limit: 5 });
    const { result } = renderHook(() => useModpackSearchQuery({ query: '', index: 'downloads', limit: 5 }));
    expect(result.current).toStrictEqual({
      hits: [], loading: false, error: 'The mod platform is having problems (HTTP 503). Try again later.',
    });
    expect(vi.mocked(fetch)).toHaveBeenCalledTimes(1);
  });

  test('a new slug drops the old project at once and aborts both older requests', async () => {
    const { calls, resolvers } = stubFetch();
    const { result, rerender } = renderHook(({ slug }) => useProjectQuery(slug), { initialProps: { slug: 'one' as string | null } });
    await act(async () => {
      resolvers[0]({ id: '1', slug: 'one', title: 'One' });
      resolvers[1]([]);
    });
    expect(result.current.project?.title).toBe('One');
    rerender({ slug: 'two' });
    expect(result.current).toStrictEqual({ project: null, versions: [], versionTotal: 0, loading: true, error: null });
    rerender({ slug: null });
    expect(calls[2].signal.aborted && calls[3].signal.aborted).toBe(true);
    expect(result.current).toStrictEqual({ project: null, versions: [], versionTotal: 0, loading: false, error: null });
    expect(calls.map((c) => c.url.replace(/^.*\/v2/, ''))).toStrictEqual(['/project/one', '/project/one/version', '/project/two', '/project/two/version']);
  });
});
