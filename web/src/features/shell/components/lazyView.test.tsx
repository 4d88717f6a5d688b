import { Suspense } from 'react';
import { fireEvent, render, screen } from '@testing-library/react';
import { afterEach, expect, test, vi } from 'vitest';
import { ViewBoundary } from './ViewBoundary';
import { lazyView } from './lazyView';

afterEach(() => vi.restoreAllMocks());

function Servers({ count }: { count: number }) {
  return <p>{`${count} servers listed`}</p>;
}

test('a view whose code failed to arrive shows the error; Try again fetches the code anew and draws it', async () => {
  vi.spyOn(console, 'error').mockImplementation(() => {});
  const answers = [
    () => Promise.reject(new TypeError('Failed to fetch dynamically imported module: /assets/ServersView.js')),
    () => Promise.resolve(Servers),
  ];
  const load = vi.fn(() => answers[Math.min(load.mock.calls.length - 1, answers.length - 1)]());
  const View = lazyView(load);
  render(
    <ViewBoundary label="Servers">
      <Suspense fallback={<p>loading</p>}><View count={2} /></Suspense>
    </ViewBoundary>,
  );
  const alert = await screen.findByRole('alert');
  expect(alert.textContent).toContain('The Servers view could not be shown.');
  expect(alert.textContent).toContain('Failed to fetch dynamically imported module');
  expect(load).toHaveBeenCalledTimes(1);

  fireEvent.click(screen.getByRole('button', { name: 'Try again' }));
  expect(await screen.findByText('2 servers listed')).toBeTruthy();
  expect(screen.queryByRole('alert')).toBeNull();
  expect(load).toHaveBeenCalledTimes(2);
});

test('a view loaded once is not fetched again when drawn anew', async () => {
  const load = vi.fn(() => Promise.resolve(Servers));
  const View = lazyView(load);
  const { unmount } = render(<Suspense fallback={null}><View count={1} /></Suspense>);
  expect(await screen.findByText('1 servers listed')).toBeTruthy();
  unmount();
  render(<Suspense fallback={null}><View count={3} /></Suspense>);
  expect(await screen.findByText('3 servers listed')).toBeTruthy();
  expect(load).toHaveBeenCalledTimes(1);
});
