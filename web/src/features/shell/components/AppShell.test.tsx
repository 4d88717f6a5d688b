import { act, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { beforeEach, describe, expect, test, vi } from 'vitest';
import type { ViewSwitchProps } from './ViewSwitch';
import { AppShell } from './AppShell';

// The views are other work; this stand-in offers the shell's own handlers as buttons.
const answers: boolean[] = [];
vi.mock('./ViewSwitch', () => ({
  ViewSwitch: (props: ViewSwitchProps) => (
    <section data-view={props.active}>
      <button type="button" onClick={() => props.onEditorToast('Save failed', 'disk full', 'error')}>make toast</button>
      <button type="button" onClick={() => void props.confirmFromEditor({ title: 'Remove mod?', tone: 'danger' }).then((a) => answers.push(a))}>ask</button>
      <button type="button" onClick={() => props.onOpenPackBySlug('sodium')}>open drawer</button>
      <button type="button" onClick={props.onClearSession}>sign out</button>
    </section>
  ),
}));
// The drawer's own requests are its own tests' business; here only whether it is open counts.
vi.mock('../../catalogue/drawer/ProjectDrawer', () => ({
  ProjectDrawer: ({ slug }: { slug: string | null }) => (slug ? <aside data-testid="drawer-probe">{slug}</aside> : null),
}));

const preview = JSON.stringify({ source: 'preview', session: { token: 'sample-bearer', email: 'p@example.invalid', username: 'preview-user' } });

beforeEach(() => {
  localStorage.clear();
  answers.length = 0;
});

describe('the shell across a sign-out', () => {
  test('search text, toasts and an open question end with the session; the next session starts clean', { timeout: 30_000 }, async () => {
    localStorage.setItem('modpack.launcher.session', preview);
    render(<AppShell />);
    const search = await screen.findByRole('searchbox', { name: 'Search' });
    fireEvent.change(search, { target: { value: 'sodium' } });
    fireEvent.click(screen.getByRole('button', { name: 'open drawer' }));
    expect(screen.getByTestId('drawer-probe').textContent).toBe('sodium');
    fireEvent.click(screen.getByRole('button', { name: 'make toast' }));
    expect(screen.getByText('Save failed')).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: 'ask' }));
    await screen.findByRole('dialog', { name: 'Remove mod?' });

    // Signing out from under the prompt (a stored session that expired does the same).
    act(() => {
      fireEvent.click(screen.getByRole('button', { name: 'sign out', hidden: true }));
    });
    await screen.findByRole('heading', { name: 'Welcome to the launcher' });
    await waitFor(() => expect(answers).toEqual([false]));

    fireEvent.click(screen.getByRole('button', { name: 'Continue without an account' }));
    const fresh = await screen.findByRole('searchbox', { name: 'Search' });
    expect((fresh as HTMLInputElement).value).toBe('');
    expect(screen.queryByText('Save failed')).toBeNull();
    expect(screen.queryByTestId('drawer-probe')).toBeNull();
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(answers).toEqual([false]);
  });
});

describe('a window restored after its web process ended', () => {
  test('reopens the tab it showed, the editor included, and says why until dismissed', { timeout: 30_000 }, async () => {
    localStorage.setItem('modpack.launcher.session', preview);
    localStorage.setItem('modpack.launcher.prefs', JSON.stringify({ lastTab: 'editor', editorTosAcceptedAt: 1700000000 }));
    render(<AppShell restored={{ reason: 'memory' }} />);
    const banner = await screen.findByTestId('restored-banner');
    expect(banner.textContent).toContain('its web process was stopped for using too much memory');
    expect(document.querySelector('[data-view]')?.getAttribute('data-view')).toBe('editor');
    fireEvent.click(screen.getByRole('button', { name: 'Dismiss' }));
    expect(screen.queryByTestId('restored-banner')).toBeNull();
  });

  test('a plain start with the same storage opens the default tab and shows no notice', { timeout: 30_000 }, async () => {
    localStorage.setItem('modpack.launcher.session', preview);
    localStorage.setItem('modpack.launcher.prefs', JSON.stringify({ lastTab: 'editor', editorTosAcceptedAt: 1700000000 }));
    render(<AppShell />);
    await screen.findByRole('searchbox', { name: 'Search' });
    expect(document.querySelector('[data-view]')?.getAttribute('data-view')).toBe('discover');
    expect(screen.queryByTestId('restored-banner')).toBeNull();
  });
});
