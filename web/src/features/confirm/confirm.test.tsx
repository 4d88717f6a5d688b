import { act, fireEvent, render, screen } from '@testing-library/react';
import { describe, expect, test } from 'vitest';
import { createConfirmStore } from './store/confirm';
import { ConfirmDialog } from './components/ConfirmDialog';
import { useExternalStore } from '../../lib/externalStore';

function Host({ store }: { store: ReturnType<typeof createConfirmStore> }) {
  const prompt = useExternalStore(store.store);
  return <ConfirmDialog prompt={prompt} onAnswer={store.answer} />;
}

// Returns the pending answer wrapped, so awaiting the helper does not await the answer.
function ask(store: ReturnType<typeof createConfirmStore>, opts: Parameters<ReturnType<typeof createConfirmStore>['confirm']>[0] = { title: 'Remove X?', body: 'Sure?', tone: 'danger', confirmLabel: 'Remove' }) {
  let answer!: Promise<boolean>;
  act(() => {
    answer = store.confirm(opts);
  });
  return { answer };
}

describe('confirmation prompt', () => {
  test('a prompt answered twice resolves once, with the first answer', async () => {
    const store = createConfirmStore(() => 5);
    let answer!: Promise<boolean>;
    act(() => {
      answer = store.confirm({ title: 't' });
    });
    expect(store.store.get()?.id).toBe('c.5');
    store.answer(true);
    store.answer(false);
    await expect(answer).resolves.toBe(true);
    expect(store.store.get()).toBeNull();
  });

  test('a second prompt while one is open declines the first', async () => {
    const store = createConfirmStore();
    const first = store.confirm({ title: 'a' });
    const second = store.confirm({ title: 'b' });
    await expect(first).resolves.toBe(false);
    store.answer(true);
    await expect(second).resolves.toBe(true);
  });

  test('the dialog is modal, labels default, confirm has the focus, and Enter elsewhere answers nothing', async () => {
    const store = createConfirmStore();
    render(<Host store={store} />);
    const { answer } = ask(store, { title: 'Stop?' });
    const dialog = screen.getByRole('dialog', { name: 'Stop?' });
    expect(dialog.getAttribute('aria-modal')).toBe('true');
    expect(screen.getByRole('button', { name: 'Cancel' })).toBeTruthy();
    expect(document.activeElement).toBe(screen.getByRole('button', { name: 'Confirm' }));
    // Enter presses the focused button (the browser's own doing, covered by the page tests);
    // the dialog itself has no key handler that could confirm from another element.
    let settled = false;
    void answer.then(() => { settled = true; });
    fireEvent.keyDown(document.body, { key: 'Enter' });
    fireEvent.keyDown(screen.getByRole('button', { name: 'Cancel' }), { key: 'Enter' });
    await Promise.resolve();
    expect(settled).toBe(false);
    act(() => store.answer(false));
    await expect(answer).resolves.toBe(false);
  });

  test.each([
    ['Escape', false, () => fireEvent.keyDown(document.activeElement!, { key: 'Escape' })],
    ['Enter on Cancel', false, () => {
      const cancel = screen.getByRole('button', { name: 'Cancel' });
      cancel.focus();
      fireEvent.keyDown(cancel, { key: 'Enter' });
      fireEvent.click(cancel); // what the browser does for Enter on a focused button
    }],
    ['backdrop click', false, () => fireEvent.click(screen.getByTestId('confirm-backdrop'))],
    ['confirm click', true, () => fireEvent.click(screen.getByRole('button', { name: 'Remove' }))],
  ] as const)('%s answers %s', async (_name, expected, action) => {
    const store = createConfirmStore();
    render(<Host store={store} />);
    const { answer } = ask(store);
    act(() => action());
    await expect(answer).resolves.toBe(expected);
  });
});
