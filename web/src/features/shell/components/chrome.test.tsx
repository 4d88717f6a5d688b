import { createRef } from 'react';
import { fireEvent, render, screen } from '@testing-library/react';
import { describe, expect, test, vi } from 'vitest';

vi.mock('../../../config', () => ({
  AVATAR_BASE_URL: 'https://heads.test',
  communityLinks: { discord: 'https://d.test', twitter: 'https://t.test', youtube: 'https://y.test', github: 'https://g.test' },
}));

import { Sidebar } from './Sidebar';
import { TopBar } from './TopBar';

const chip = { name: 'Al', tier: 'Free', avatarName: null, remoteAvatar: true };

function topBar(query: string, onQueryChange = vi.fn(), downloadCount = 0) {
  return render(
    <TopBar
      query={query}
      onQueryChange={onQueryChange}
      user={chip}
      onLogout={vi.fn()}
      searchInputRef={createRef<HTMLInputElement>()}
      downloadCount={downloadCount}
      onOpenDownloads={vi.fn()}
      onOpenSettings={vi.fn()}
      onOpenAccount={vi.fn()}
    />,
  );
}

describe('badges as shown', () => {
  test('100 installed packs show "99+"; 10 downloads show "10" in the sidebar and "9+" on the top bar; 0 shows nothing', () => {
    render(<Sidebar active="discover" onChange={vi.fn()} activeServer={null} onActiveServerClick={vi.fn()}
      badges={{ modpacks: 100, installed: 100, downloads: 10, servers: 0, browse: 1 }} />);
    expect(screen.getByTestId('badge-modpacks').textContent).toBe('99+');
    expect(screen.getByTestId('badge-downloads').textContent).toBe('10');
    expect(screen.getByTestId('badge-browse').textContent).toBe('1');
    expect(screen.queryByTestId('badge-servers')).toBeNull();
    topBar('', vi.fn(), 10);
    expect(screen.getByTestId('downloads-badge').textContent).toBe('9+');
  });

  test('the sidebar reports every tab, the editor included, to its handler', () => {
    const onChange = vi.fn();
    const { container } = render(<Sidebar active="news" onChange={onChange} activeServer={null} onActiveServerClick={vi.fn()} badges={{}} />);
    const tabs = Array.from(container.querySelectorAll('[data-tab]')).map((b) => b.getAttribute('data-tab'));
    expect(tabs).toEqual(['discover', 'modpacks', 'servers', 'browse', 'editor', 'news', 'installed', 'downloads', 'profile', 'settings']);
    fireEvent.click(container.querySelector('[data-tab="editor"]')!);
    expect(onChange).toHaveBeenCalledWith('editor');
    expect(container.querySelector('[data-tab="news"]')!.className).toContain('nav-item-active');
  });
});

describe('search box Escape', () => {
  test('with text: clears it and the key never reaches other listeners', () => {
    const outside = vi.fn();
    document.addEventListener('keydown', outside);
    const onQueryChange = vi.fn();
    topBar('sodium', onQueryChange);
    fireEvent.keyDown(screen.getByRole('searchbox'), { key: 'Escape' });
    document.removeEventListener('keydown', outside);
    expect(onQueryChange).toHaveBeenCalledWith('');
    expect(outside).not.toHaveBeenCalled();
  });

  test('when empty: left alone for others (a dialog may close on it)', () => {
    const outside = vi.fn();
    document.addEventListener('keydown', outside);
    const onQueryChange = vi.fn();
    topBar('', onQueryChange);
    fireEvent.keyDown(screen.getByRole('searchbox'), { key: 'Escape' });
    document.removeEventListener('keydown', outside);
    expect(onQueryChange).not.toHaveBeenCalled();
    expect(outside).toHaveBeenCalledTimes(1);
  });

  test('window buttons are absent without the desktop bridge', () => {
    topBar('');
    expect(screen.queryByRole('button', { name: 'Minimize' })).toBeNull();
  });
});
